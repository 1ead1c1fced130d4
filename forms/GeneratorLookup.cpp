/*
 * Computes a row's next generator value by turning two of its fields into a MAX query and storing
 * the result plus one in a third. The text helpers depend only on their arguments;
 * SetGeneratorValue calls them in a fixed order, cutting the table name at its dot before the
 * identifier check, which refuses dots.
 */
#include "GeneratorLookup.h"

#include "classlib/Exceptions.h"
#include "classlib/TQuery.h"

#include <memory>

namespace GeneratorLookup {

namespace {
// QChar::isLetter would also accept letters outside ASCII, which must not count here.
bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
}  // namespace

QString UpperCaseAscii(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return out;
}

QString CutAtFirstDot(const QString& name) {
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // ORDERS.DB becomes ORDERS; a name that starts with a dot becomes empty, which PlainIdentifier
    // then refuses.
    return dot < 0 ? name : name.left(dot);
}

std::optional<QString> PlainIdentifier(const QString& name) {
    qsizetype begin = 0;
    qsizetype end = name.size();
    // Only the space character is trimmed; a tab at either end makes the name fail.
    while (begin < end && name.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && name.at(end - 1) == QLatin1Char(' '))
        --end;
    if (begin == end || !isAsciiLetter(name.at(begin)))
        return std::nullopt;
    for (qsizetype i = begin + 1; i < end; ++i) {
        const QChar c = name.at(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('_'))
            return std::nullopt;
    }
    return name.mid(begin, end - begin);
}

// ORDERS and AMOUNT give SELECT MAX(ORDERS.AMOUNT) FROM ORDERS.
QString MaxStatement(const QString& table, const QString& field) {
    // Named through its table, the field can only be a column: a bare TRUE,
    // NULL, CURRENT_DATE or USER would be read as a constant instead.
    return QStringLiteral("SELECT MAX(%1.%2) FROM %1").arg(table, field);
}

void SetGeneratorValue(TDataSet& table, TComponent* owner) {
    table.Fields(0)->SetAsString(UpperCaseAscii(table.Fields(0)->AsString()));
    // Read back: the field's own text is what names the table.
    const QString tableName = CutAtFirstDot(table.Fields(0)->AsString());

    // The unique_ptr destroys the query on every way out, including the throws below, rather than
    // leaving it to the owner.
    std::unique_ptr<TQuery> query(new TQuery(owner));
    query->SetDatabaseName(table.DatabaseName());
    query->SQL().clear();
    const QString fieldName = table.Fields(1)->AsString();
    const std::optional<QString> plainTable = PlainIdentifier(tableName);
    if (!plainTable)
        throw EDatabaseError(Format(QStringLiteral("'%s' is not a valid table name"), {tableName}));
    const std::optional<QString> plainField = PlainIdentifier(fieldName);
    if (!plainField)
        throw EDatabaseError(Format(QStringLiteral("'%s' is not a valid field name"), {fieldName}));
    query->SQL().append(MaxStatement(*plainTable, *plainField));
    query->Open();
    // 32-bit two's-complement wrap-around, as the stored generator has always had.
    const auto next = static_cast<qint32>(static_cast<quint32>(query->Fields(0)->AsInteger()) + 1u);
    // A largest value of 41 stores 42; 2147483647 wraps to -2147483648.
    table.Fields(2)->SetAsInteger(next);
    query->Close();
}

}  // namespace GeneratorLookup
