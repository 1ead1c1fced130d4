/*
 * Turns the values of a dataset's columns into text and 32-bit integers and back, one conversion
 * set per column kind. Reads fetch the current row's value through Value(); writes end in
 * SetValue(), so the dataset alone holds the data. TField does the shared part, the edition's cut
 * and the mapping between NULL and empty text, and leaves the kind's own rules to the virtual
 * toText and setText. Conversions that fail throw, and a setText that throws has stored nothing.
 * CreateField picks the class that matches a column's kind.
 */
#include "TField.h"

#include "Convert.h"
#include "Edition.h"
#include "Exceptions.h"
#include "Fields.h"
#include "TDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// The limit is asked from the current edition on each call, so nothing here keeps a copy of it.
QString cut(const QString& text) {
    return Edition::current().cutText(text);
}

// Bool counts as an integer here, so a stored true reads as 1 in the integer kinds.
bool isIntegerValue(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Bool:
            return true;
        default:
            return false;
    }
}

bool isFloatValue(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// The fallback for values whose type does not match their column's kind. Bytes are decoded as
// UTF-8, and floating point goes through Convert so that it reads the same as in a float field;
// other types use QVariant's own text.
QString plainText(const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    if (isFloatValue(v))
        return Convert::FloatToStr(v.toDouble());
    return v.toString();
}

// For reads, where the stored value itself does not convert; notIntegerFor is the counterpart for
// text being written and names the field.
[[noreturn]] void notInteger(const QString& text) {
    throw EConvertError(Format(QStringLiteral("'%s' is not a valid integer value"), {text}));
}

[[noreturn]] void notIntegerFor(const QString& text, const QString& field) {
    throw EConvertError(
        Format(QStringLiteral("'%s' is not a valid integer value for field '%s'"), {text, field}));
}

[[noreturn]] void outOfRange(const QString& field) {
    throw EDatabaseError(Format(QStringLiteral("Value of field '%s' is out of range"), {field}));
}

[[noreturn]] void tooLong(const QString& field) {
    throw EDatabaseError(Format(QStringLiteral("Value of field '%s' is too long"), {field}));
}

// A stored 64-bit value read as a 32-bit integer: within range, or the error.
qint32 narrowed(qint64 value, const QString& field) {
    // Both ends are included: 2147483647 passes, 2147483648 throws. The test has to come before
    // the cast, which would otherwise change the value silently.
    if (value < -2147483648LL || value > 2147483647LL)
        outOfRange(field);
    return qint32(value);
}

[[noreturn]] void invalidOp() {
    throw EInvalidOp(QStringLiteral("Invalid floating point operation"));
}

// A stored value of an integer column. Databases without strict types may
// hand over text; it converts by the same rules as typed text.
qint64 integerOf(const QVariant& v) {
    // Integers skip the text route; other types, a double included, are turned into text first and
    // must then parse as a whole number.
    if (isIntegerValue(v))
        return v.toLongLong();
    const QString text = plainText(v);
    if (const auto parsed = Convert::StrToInt64(text))
        return *parsed;
    notInteger(text);
}

// Numbers convert directly. Anything else is parsed from its text with a decimal point whatever
// the system locale, blanks at either end ignored; the error quotes the untrimmed text.
double floatOf(const QVariant& v) {
    if (isFloatValue(v) || isIntegerValue(v))
        return v.toDouble();
    bool ok = false;
    const QString text = plainText(v);
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        throw EConvertError(
            Format(QStringLiteral("'%s' is not a valid floating point value"), {text}));
    return d;
}

// Judges single characters only, so "1-2" gets through; the order of signs and digits is checked
// when setText parses the whole text.
bool isIntegerChar(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
           c == QLatin1Char('-');
}

bool isFloatChar(QChar c) {
    return isIntegerChar(c) || c == QLatin1Char('.') || c == QLatin1Char('e') ||
           c == QLatin1Char('E');
}

}  // namespace

TField::TField(TDataSet* dataSet, int index, const engine::ColumnInfo& column)
    : m_dataSet(dataSet), m_index(index), m_column(column) {}

QVariant TField::Value() const {
    return m_dataSet->fieldValue(m_index);
}

void TField::SetValue(const QVariant& value) {
    m_dataSet->setFieldValue(m_index, value);
}

// Goes through toText and not DisplayText, so a field that shows a placeholder in the grid still
// returns its content here.
QString TField::AsString() const {
    const QVariant v = Value();
    return v.isValid() ? cut(toText(v)) : QString();
}

void TField::SetAsString(const QString& text) {
    // The cut comes before the test for empty, so setText never receives an empty text. A text of
    // blanks is not empty: it reaches setText, and a kind that trims and parses it refuses it.
    const QString t = cut(text);
    if (t.isEmpty())
        SetValue(QVariant());
    else
        setText(t);
}

// The default for kinds without an integer reading; accessError never returns, so no value is
// needed.
qint32 TField::AsInteger() const {
    accessError("Integer");
}

void TField::SetAsInteger(qint32) {
    accessError("Integer");
}

// Works on the value passed in and not on the current row, so a grid can use it for every row it
// paints.
QString TField::DisplayText(const QVariant& value) const {
    return value.isValid() ? cut(toText(value)) : QString();
}

int TField::ShownLength() const {
    return DataType() == engine::FieldKind::String && Size() > 0 ? Size() : UnsizedShownLength;
}

// Counts the characters DisplayText returns. With a limit of 4096, a text of 5000 characters comes
// back as its first 4096 and sets `whole` to false; one of exactly 4096 is returned unchanged with
// true.
QString TField::ShownText(const QVariant& value, bool* whole) const {
    const QString text = DisplayText(value);
    const int most = ShownLength();
    if (whole)
        *whole = text.size() <= most;
    return text.size() <= most ? text : text.left(most);
}

bool TField::IsValidChar(QChar) const {
    return true;
}

void TField::accessError(const char* typeName) const {
    throw EDatabaseError(Format(QStringLiteral("Cannot access field '%s' as type %s"),
                                {FieldName(), QString::fromLatin1(typeName)}));
}

QString TField::toText(const QVariant& value) const {
    return plainText(value);
}

void TField::setText(const QString& text) {
    SetValue(text);
}

// Text

qint32 TStringField::AsInteger() const {
    // NULL arrives as an empty text and goes through the conversion like other text, unlike the
    // numeric kinds, which return 0 for NULL.
    const QString text = AsString();
    if (const auto v = Convert::StrToInt32(text))
        return *v;
    notInteger(text);
}

void TStringField::SetAsInteger(qint32 value) {
    // A number cut to the field's size would be another number; only a text
    // written as text is cut.
    const QString text = QString::number(value);
    // With Size 3, 123 is stored and 1234 throws; the minus sign takes up a character too, so -123
    // is refused as well. Size 0 means no limit.
    if (Size() > 0 && text.size() > Size())
        tooLong(FieldName());
    SetAsString(text);
}

// A second cut after the edition's: with Size 5, "abcdefgh" is stored as "abcde", without an
// error.
void TStringField::setText(const QString& text) {
    SetValue(Size() > 0 && text.size() > Size() ? text.left(Size()) : text);
}

// Integer kinds

qint32 TIntegerField::AsInteger() const {
    const QVariant v = Value();
    return v.isValid() ? narrowed(integerOf(v), FieldName()) : 0;
}

// Typed text comes here as well, through setText, so both ways of writing obey the same range.
void TIntegerField::SetAsInteger(qint32 value) {
    double low = double(kindMin());
    double high = double(kindMax());
    // One nonzero bound replaces both ends of the kind's range, so MinValue and MaxValue must be
    // set together. With 1 and 100, 0 and 101 are refused. The comparison in double is exact,
    // since a double holds each 32-bit integer without rounding.
    if (MinValue != 0 || MaxValue != 0) {
        low = MinValue;
        high = MaxValue;
    }
    if (value < low || value > high)
        throw ERangeError(Format(
            QStringLiteral("%g is not a valid value for field '%s'. The allowed range is %g to %g"),
            {double(value), FieldName(), low, high}));
    // Widened so that the stored value is 64-bit, as in TLargeintField.
    SetValue(qint64(value));
}

bool TIntegerField::IsValidChar(QChar c) const {
    return isIntegerChar(c);
}

QString TIntegerField::toText(const QVariant& value) const {
    return isIntegerValue(value) ? QString::number(value.toLongLong()) : plainText(value);
}

void TIntegerField::setText(const QString& text) {
    const auto v = Convert::StrToInt32(text);
    if (!v)
        notIntegerFor(text, FieldName());
    SetAsInteger(*v);
}

// A column may hold more than this can return: 3000000000 reads well through AsString but throws
// here.
qint32 TLargeintField::AsInteger() const {
    const QVariant v = Value();
    return v.isValid() ? narrowed(integerOf(v), FieldName()) : 0;
}

// Any 32-bit value fits the column, so there is no range test; MinValue and MaxValue are not
// looked at.
void TLargeintField::SetAsInteger(qint32 value) {
    SetValue(qint64(value));
}

bool TLargeintField::IsValidChar(QChar c) const {
    return isIntegerChar(c);
}

QString TLargeintField::toText(const QVariant& value) const {
    return isIntegerValue(value) ? QString::number(value.toLongLong()) : plainText(value);
}

void TLargeintField::setText(const QString& text) {
    const auto v = Convert::StrToInt64(text);
    if (!v)
        notIntegerFor(text, FieldName());
    SetValue(*v);
}

// Logical

QString TBooleanField::toText(const QVariant& value) const {
    return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
}

void TBooleanField::setText(const QString& text) {
    const QString t = text.trimmed();
    // Any beginning of the word in any case will do: "t", "TR" and "true" all store true. The test
    // for empty is needed because every string starts with the empty one, so blanks alone would
    // otherwise count as true.
    if (!t.isEmpty() && QStringLiteral("true").startsWith(t, Qt::CaseInsensitive))
        SetValue(true);
    else if (!t.isEmpty() && QStringLiteral("false").startsWith(t, Qt::CaseInsensitive))
        SetValue(false);
    else
        throw EConvertError(
            Format(QStringLiteral("'%s' is not a valid boolean value for field '%s'"),
                   {text, FieldName()}));
}

// Floating point and money

qint32 TFloatField::AsInteger() const {
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    // Text in a float column is parsed by floatOf and may throw EConvertError there; a number that
    // RoundToInt32 gives no result for ends in EInvalidOp.
    if (const auto i = Convert::RoundToInt32(floatOf(v)))
        return *i;
    invalidOp();
}

void TFloatField::SetAsInteger(qint32 value) {
    SetValue(double(value));
}

bool TFloatField::IsValidChar(QChar c) const {
    return isFloatChar(c);
}

// Integers are formatted as floating point too, so a whole number looks the same whichever type
// the database handed over.
QString TFloatField::toText(const QVariant& value) const {
    return isFloatValue(value) || isIntegerValue(value) ? Convert::FloatToStr(value.toDouble())
                                                        : plainText(value);
}

void TFloatField::setText(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok)
        throw EConvertError(
            Format(QStringLiteral("'%s' is not a valid floating point value for field '%s'"),
                   {text, FieldName()}));
    SetValue(d);
}

// Binary-coded decimal

qint32 TBCDField::AsInteger() const {
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    // The edition chooses the route: without bcdRoundsToMoney the value is rounded from a double,
    // as in TFloatField; with it, the value first becomes money, a 64-bit count of
    // ten-thousandths, and is rounded from that.
    if (!Edition::current().bcdRoundsToMoney) {
        if (const auto i = Convert::RoundToInt32(floatOf(v)))
            return *i;
        invalidOp();
    }
    std::optional<qint64> money;
    if (isIntegerValue(v)) {
        const qint64 i = v.toLongLong();
        // The largest whole number that can be scaled: 922337203685477 * 10000 is
        // 9223372036854770000 and fits 64 bits, while one more would overflow. Beyond the limits
        // `money` stays empty and the range error follows.
        if (i >= -922337203685477LL && i <= 922337203685477LL)
            money = i * 10000;
    } else if (isFloatValue(v)) {
        money = Convert::DoubleToMoney(v.toDouble());
    } else {
        // Decimal text is converted directly, without a double in between that could alter its
        // digits.
        money = Convert::DecimalToMoney(plainText(v));
    }
    if (!money)
        outOfRange(FieldName());
    // Two different failures: a value too large for money is reported as out of range above, while
    // money that does not fit a 32-bit integer is an invalid operation.
    if (const auto i = Convert::MoneyToInt32(*money))
        return *i;
    invalidOp();
}

// Stored as text, the same form setText stores, so that the column's written values are of one
// type.
void TBCDField::SetAsInteger(qint32 value) {
    SetValue(QString::number(value));
}

bool TBCDField::IsValidChar(QChar c) const {
    return isFloatChar(c);
}

QString TBCDField::toText(const QVariant& value) const {
    if (isIntegerValue(value))
        return QString::number(value.toLongLong());
    return plainText(value);
}

void TBCDField::setText(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    // The parse is only a check; its result is dropped and the trimmed text itself is stored, so
    // the digits stay as typed instead of being rounded to a double.
    t.toDouble(&ok);
    if (!ok)
        throw EConvertError(
            Format(QStringLiteral("'%s' is not a valid floating point value for field '%s'"),
                   {text, FieldName()}));
    SetValue(t);
}

// Dates and times, in ISO form

namespace {

// Milliseconds appear only when there are some: 14:30:05 stays as it is, a quarter of a second
// more gives 14:30:05.250.
QString timeText(const QTime& t) {
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

// A blank separates date and time instead of the ISO "T"; TDateTimeField::setText puts the "T"
// back, so this text can be written again.
QString dateTimeText(const QDateTime& dt) {
    return dt.date().toString(Qt::ISODate) + QLatin1Char(' ') + timeText(dt.time());
}

}  // namespace

// A date with a time loses the time in the text; the stored value is not touched. Dates handed
// over as text pass through as they are.
QString TDateField::toText(const QVariant& value) const {
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date().toString(Qt::ISODate);
    return plainText(value);
}

void TDateField::setText(const QString& text) {
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid())
        throw EConvertError(Format(QStringLiteral("'%s' is not a valid date"), {text}));
    SetValue(d);
}

QString TTimeField::toText(const QVariant& value) const {
    if (value.typeId() == QMetaType::QTime)
        return timeText(value.toTime());
    if (value.typeId() == QMetaType::QDateTime)
        return timeText(value.toDateTime().time());
    return plainText(value);
}

void TTimeField::setText(const QString& text) {
    // The format with milliseconds also takes times without them, so both forms timeText makes can
    // be read back.
    const QTime t = QTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        throw EConvertError(Format(QStringLiteral("'%s' is not a valid time"), {text}));
    SetValue(t);
}

QString TDateTimeField::toText(const QVariant& value) const {
    if (value.typeId() == QMetaType::QDateTime)
        return dateTimeText(value.toDateTime());
    // A value that is only a date is shown without a time, not with a midnight that was never
    // stored.
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    return plainText(value);
}

void TDateTimeField::setText(const QString& text) {
    QString t = text.trimmed();
    const int blank = t.indexOf(QLatin1Char(' '));
    // Only the first blank is replaced: "2024-03-05 14:30" becomes "2024-03-05T14:30", which the
    // ISO parser takes.
    if (blank > 0)
        t[blank] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    // A text that does not parse as date and time gets a second try as a date alone, and then
    // means the start of that day in local time.
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    if (!dt.isValid())
        throw EConvertError(Format(QStringLiteral("'%s' is not a valid date and time"), {text}));
    SetValue(dt);
}

// Binary and long text

QString TBytesField::DisplayText(const QVariant& value) const {
    return value.isValid() ? QStringLiteral("(BYTES)") : QStringLiteral("(bytes)");
}

QString TBytesField::toText(const QVariant& value) const {
    return plainText(value);
}

// Text is stored as its UTF-8 bytes, which plainText decodes the same way on reading.
void TBytesField::setText(const QString& text) {
    SetValue(text.toUtf8());
}

QString TBlobField::DisplayText(const QVariant& value) const {
    return value.isValid() ? QStringLiteral("(BLOB)") : QStringLiteral("(blob)");
}

QString TGraphicField::DisplayText(const QVariant& value) const {
    return value.isValid() ? QStringLiteral("(GRAPHIC)") : QStringLiteral("(graphic)");
}

QString TMemoField::DisplayText(const QVariant& value) const {
    return value.isValid() ? QStringLiteral("(MEMO)") : QStringLiteral("(memo)");
}

// Untyped

qint32 TVariantField::AsInteger() const {
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    if (isIntegerValue(v)) {
        return narrowed(v.toLongLong(), FieldName());
    }
    if (isFloatValue(v)) {
        if (const auto i = Convert::RoundToInt32(v.toDouble()))
            return *i;
        invalidOp();
    }
    if (v.typeId() == QMetaType::QString) {
        // Cut as AsString would cut it, so the number and the text of the field come from the same
        // characters.
        if (const auto i = Convert::StrToInt32(cut(v.toString())))
            return *i;
        notInteger(cut(v.toString()));
    }
    accessError("Integer");
}

std::unique_ptr<TField> CreateField(TDataSet* dataSet, int index,
                                    const engine::ColumnInfo& column) {
    using engine::FieldKind;
    // There is no default case, which lets a compiler warn when a kind is added to the enum and
    // forgotten here. A kind without a case of its own falls through to TVariantField, so the
    // result is never null.
    switch (column.kind) {
        case FieldKind::String:
            return std::make_unique<TStringField>(dataSet, index, column);
        case FieldKind::Smallint:
            return std::make_unique<TSmallintField>(dataSet, index, column);
        case FieldKind::Integer:
            return std::make_unique<TIntegerField>(dataSet, index, column);
        case FieldKind::Word:
            return std::make_unique<TWordField>(dataSet, index, column);
        case FieldKind::LargeInt:
            return std::make_unique<TLargeintField>(dataSet, index, column);
        case FieldKind::AutoInc:
            return std::make_unique<TAutoIncField>(dataSet, index, column);
        case FieldKind::Boolean:
            return std::make_unique<TBooleanField>(dataSet, index, column);
        case FieldKind::Float:
            return std::make_unique<TFloatField>(dataSet, index, column);
        case FieldKind::Currency:
            return std::make_unique<TCurrencyField>(dataSet, index, column);
        case FieldKind::BCD:
            return std::make_unique<TBCDField>(dataSet, index, column);
        case FieldKind::Date:
            return std::make_unique<TDateField>(dataSet, index, column);
        case FieldKind::Time:
            return std::make_unique<TTimeField>(dataSet, index, column);
        case FieldKind::DateTime:
            return std::make_unique<TDateTimeField>(dataSet, index, column);
        case FieldKind::Bytes:
            return std::make_unique<TBytesField>(dataSet, index, column);
        case FieldKind::Memo:
            return std::make_unique<TMemoField>(dataSet, index, column);
        case FieldKind::Blob:
            return std::make_unique<TBlobField>(dataSet, index, column);
        case FieldKind::Graphic:
            return std::make_unique<TGraphicField>(dataSet, index, column);
        case FieldKind::Unknown:
            break;
    }
    return std::make_unique<TVariantField>(dataSet, index, column);
}
