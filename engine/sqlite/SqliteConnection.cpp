/*
 * Runs SQL on an open SQLite database, converts the results to Qt values, and reads, inserts,
 * changes and deletes table rows. Queries and table reads plan their columns from the prepared
 * statement, then convert row by row; a column without a known type takes its kind from the first
 * row. A table read also gives each row a locator. A later update or delete works out the same
 * locator layout again from the table description and uses it to find that row. Failing SQLite
 * result codes become EngineError through check().
 */
#include "Sqlite.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sys/stat.h>

namespace engine::sqlite {

namespace {

// How a stored value is read for a column kind.
enum class Cell { Plain, Date, Time, DateTime, Boolean };

// Anything but a date, time or boolean kind is Plain, which means the value as read is the value
// as stored. locatorOf() relies on that when it decides whether a bare rowid is enough.
Cell cellFor(FieldKind kind) {
    switch (kind) {
        case FieldKind::Date:
            return Cell::Date;
        case FieldKind::Time:
            return Cell::Time;
        case FieldKind::DateTime:
            return Cell::DateTime;
        case FieldKind::Boolean:
            return Cell::Boolean;
        default:
            return Cell::Plain;
    }
}

// NULL falls to the default, so a column whose first value is NULL stays Unknown.
FieldKind kindOfStorage(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return FieldKind::LargeInt;
        case SQLITE_FLOAT:
            return FieldKind::Float;
        case SQLITE_TEXT:
            return FieldKind::String;  // of unbounded size, as a text column's
        case SQLITE_BLOB:
            return FieldKind::Blob;
        default:
            return FieldKind::Unknown;
    }
}

// The byte count is passed along, so text with a NUL character inside is kept whole instead of
// ending there.
QString textOf(sqlite3_stmt* stmt, int i) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                             sqlite3_column_bytes(stmt, i));
}

// Dates and times kept as ISO text become date values; text that does not
// parse stays text, so nothing stored is lost.
QVariant dateTimeFromText(const QString& text, Cell cell) {
    switch (cell) {
        case Cell::Date: {
            const QDate d = QDate::fromString(text, Qt::ISODate);
            if (d.isValid())
                return d;
            break;
        }
        case Cell::Time: {
            const QTime t = QTime::fromString(text, Qt::ISODateWithMs);
            if (t.isValid())
                return t;
            break;
        }
        case Cell::DateTime: {
            QString iso = text;
            // The date fills characters 0 to 9, so index 10 is the separator: "2024-05-01
            // 10:20:30" is parsed as "2024-05-01T10:20:30". The change is made on a copy, so text
            // that fails to parse is returned with its space intact.
            if (iso.size() > 10 && iso[10] == QLatin1Char(' '))
                iso[10] = QLatin1Char('T');
            const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
            if (dt.isValid())
                return dt;
            break;
        }
        default:
            break;
    }
    return text;
}

// The storage class of this one value decides the branch, and `cell` only refines it, because an
// SQLite column may hold values of other types than it declares. An integer in a date column
// therefore comes back as an integer, and NULL as an invalid QVariant.
QVariant cellValue(sqlite3_stmt* stmt, int i, Cell cell) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(stmt, i);
            if (cell == Cell::Boolean)
                return v != 0;
            return v;
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(stmt, i);
            if (cell == Cell::Boolean)
                return v != 0.0;
            return v;
        }
        case SQLITE_TEXT: {
            QString text = textOf(stmt, i);
            if (cell == Cell::Plain)
                return text;
            // Only the words true and false, in any letter case, become booleans; text such as
            // "yes" is returned unchanged.
            if (cell == Cell::Boolean) {
                if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                    return true;
                if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                    return false;
                return text;
            }
            return dateTimeFromText(text, cell);
        }
        case SQLITE_BLOB: {
            const int n = sqlite3_column_bytes(stmt, i);
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), n);
        }
        default:
            return QVariant();
    }
}

// The reverse of cellValue(): dates and times go back to ISO text and booleans to 0 or 1.
// Parameters count from 1. Throws EngineError when the type has no text form or SQLite refuses the
// bind.
void bindValue(sqlite3* db, sqlite3_stmt* stmt, int param, const QVariant& value) {
    int rc = SQLITE_OK;
    const auto bindText = [&](const QString& text) {
        // The UTF-8 buffer dies when this lambda returns, before the statement is stepped, so
        // SQLITE_TRANSIENT makes SQLite take its own copy.
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text64(stmt, param, utf8.constData(), utf8.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    };
    // updateRow() passes unset values through to here, where they become NULL; insertRow() drops
    // them beforehand so that the column default applies.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt, param);
    } else {
        switch (value.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(stmt, param, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(stmt, param, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, param, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // An empty array is stored as a blob of length zero, which SQLite keeps distinct
                // from NULL.
                rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(stmt, param, 0)
                                     : sqlite3_bind_blob64(stmt, param, bytes.constData(),
                                                           bytes.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                const QDate d = value.toDate();
                rc = d.isValid() ? bindText(d.toString(QLatin1String("yyyy-MM-dd")))
                                 : sqlite3_bind_null(stmt, param);
                break;
            }
            case QMetaType::QTime: {
                const QTime t = value.toTime();
                rc = t.isValid() ? bindText(t.toString(QLatin1String("HH:mm:ss")))
                                 : sqlite3_bind_null(stmt, param);
                break;
            }
            case QMetaType::QDateTime: {
                const QDateTime dt = value.toDateTime();
                // A space separates date and time, the form dateTimeFromText() accepts when the
                // value is read again. Fractions of a second are not written, one reason why a
                // locator keeps the stored text and not the converted value.
                rc = dt.isValid() ? bindText(dt.toString(QLatin1String("yyyy-MM-dd HH:mm:ss")))
                                  : sqlite3_bind_null(stmt, param);
                break;
            }
            default:
                // QString values arrive here too, along with other types that Qt can turn into
                // text; the rest are refused before anything is bound.
                if (!value.canConvert<QString>())
                    throw EngineError(SQLITE_MISMATCH,
                                      QLatin1String("Cannot store a value of type ") +
                                          QString::fromLatin1(value.typeName()));
                rc = bindText(value.toString());
                break;
        }
    }
    check(db, rc);
}

// Column descriptions of a prepared statement; a column without a declared
// type is settled by its first value (see settleFromRow).
struct ColumnPlan {
    // Runs in parallel with `cells`: entry 0 of both describes statement column `first`, not
    // statement column 0.
    std::vector<ColumnInfo> columns;
    std::vector<Cell> cells;
    std::vector<int> fromStorage;  // column indexes still to settle
};

// `first` skips a leading rowid column, so statement column i is plan entry i - first. `sql`
// serves only to trace MIN and MAX columns to their source; table reads pass it empty. The
// statement need not have been stepped.
ColumnPlan planColumns(sqlite3* db, sqlite3_stmt* stmt, int first, const QByteArray& sql) {
    ColumnPlan plan;
    const int count = sqlite3_column_count(stmt);
    plan.columns.reserve(count - first);
    plan.cells.reserve(count - first);
    // The outer optional says whether the parse was tried, the inner one whether it found
    // anything, so a statement of another shape is not parsed again for its next untyped column.
    std::optional<std::optional<AggregateSource>> aggregates;  // parsed at first need
    for (int i = first; i < count; ++i) {
        ColumnInfo info;
        info.name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        const char* declared = sqlite3_column_decltype(stmt, i);
        int autoinc = 0;
        // SQLite names a table only for a result column taken straight from one; for an expression
        // the pointer is null and the branch below may apply.
        if (const char* table = sqlite3_column_table_name(stmt, i)) {
            int notNull = 0, primaryKey = 0;
            if (sqlite3_table_column_metadata(db, sqlite3_column_database_name(stmt, i), table,
                                              sqlite3_column_origin_name(stmt, i), nullptr, nullptr,
                                              &notNull, &primaryKey, &autoinc) == SQLITE_OK) {
                info.primaryKey = primaryKey != 0;
                // SQLite reports NOT NULL separately from key membership, and an INTEGER PRIMARY
                // KEY usually lacks the former, so either one marks the column as required.
                info.required = notNull != 0 || primaryKey != 0;
            }
        } else if (!declared) {
            // An expression has no declared type, so MAX(d) over a DATE column would come out as
            // plain text. Taking the type of d instead lets the result be read as a date.
            if (!aggregates)
                aggregates = minMaxSources(sql);
            const auto& source = *aggregates;
            const std::size_t item = static_cast<std::size_t>(i - first);
            // The parsed list must have as many entries as the statement has columns; otherwise
            // `item` could run past its end or point at the wrong source.
            if (source && source->columns.size() == static_cast<std::size_t>(count - first) &&
                source->columns[item]) {
                const char* type = nullptr;
                // A null schema name makes SQLite look for the table in the attached databases
                // itself.
                if (sqlite3_table_column_metadata(
                        db, source->schema.isEmpty() ? nullptr : source->schema.constData(),
                        source->table.constData(), source->columns[item]->constData(), &type,
                        nullptr, nullptr, nullptr, &autoinc) == SQLITE_OK)
                    declared = type;
            }
        }
        info.kind = kindFromDeclaredType(declared, autoinc != 0, &info.size);
        if (info.kind == FieldKind::Unknown)
            plan.fromStorage.push_back(i - first);
        plan.cells.push_back(cellFor(info.kind));
        plan.columns.push_back(std::move(info));
    }
    return plan;
}

// Works once, on the first row: clearing the list keeps later rows of another storage class from
// changing the kind. `cells` needs no update, since the kinds kindOfStorage() returns are all read
// as Plain, which an Unknown column already has. Without any row the kind stays Unknown.
void settleFromRow(ColumnPlan& plan, sqlite3_stmt* stmt, int first) {
    for (const int c : plan.fromStorage)
        plan.columns[c].kind = kindOfStorage(sqlite3_column_type(stmt, c + first));
    plan.fromStorage.clear();
}

// The statement must be standing on a row, that is, its last step returned SQLITE_ROW. `first` is
// 1 when column 0 holds the rowid.
std::vector<QVariant> rowValues(sqlite3_stmt* stmt, const std::vector<Cell>& cells, int first) {
    std::vector<QVariant> values;
    values.reserve(cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c)
        values.push_back(cellValue(stmt, static_cast<int>(c) + first, cells[c]));
    return values;
}

// One row read straight into a row store, each value as cellValue() gives it.
// The locator is `locator`, or the bare rowid in column 0 where that is invalid.
void storeRow(RowStore& store, sqlite3_stmt* stmt, const std::vector<Cell>& cells, int first,
              const QVariant& locator) {
    // The locator goes in ahead of the column values, so a stored row has one value more than the
    // plan has columns.
    store.beginRow();
    if (locator.isValid())
        store.addValue(locator);
    else
        store.addInteger(sqlite3_column_int64(stmt, 0));
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const int i = static_cast<int>(c) + first;
        const int type = sqlite3_column_type(stmt, i);
        // Plain values go to the store without a QVariant being built for them; dates, booleans
        // and blobs take the slower way through cellValue().
        if (type == SQLITE_INTEGER && cells[c] == Cell::Plain)
            store.addInteger(sqlite3_column_int64(stmt, i));
        else if (type == SQLITE_FLOAT && cells[c] == Cell::Plain)
            store.addDouble(sqlite3_column_double(stmt, i));
        else if (type == SQLITE_TEXT && cells[c] == Cell::Plain)
            store.addUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                          sqlite3_column_bytes(stmt, i));
        else if (type == SQLITE_NULL)
            store.addNull();
        else
            store.addValue(cellValue(stmt, i, cells[c]));
    }
    store.endRow();
}

}  // namespace

// Hands SQLITE_ROW and SQLITE_DONE back, so that callers can wrap a step and compare the result in
// the same expression.
int check(sqlite3* db, int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return rc;
    // Without a handle there is no stored message to ask for, so the general text for the code is
    // used.
    if (!db)
        throw EngineError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    throw errorOf(db);
}

// Reads the connection's most recent error, so it has to be called before another SQLite call on
// the same handle replaces it.
EngineError errorOf(sqlite3* db) {
    return EngineError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

SqliteConnection::SqliteConnection(DatabaseHandle db, bool readOnly, OpenedFile file)
    : m_db(std::move(db)), m_readOnly(readOnly), m_file(std::move(file)) {}

bool SqliteConnection::alive() {
    if (!m_db)
        return false;
    struct stat now {};
    // An open handle keeps working on a file that was deleted or replaced, so the name is looked
    // up afresh. Inode numbers are unique only within one device, which is why both are compared.
    return ::stat(m_file.path.constData(), &now) == 0 && S_ISREG(now.st_mode) &&
           quint64(now.st_dev) == m_file.device && quint64(now.st_ino) == m_file.inode;
}

// Doubles inner quotes, as SQL requires: a"b becomes "a""b".
QString SqliteConnection::quoteIdentifier(const QString& name) const {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// No tail pointer is requested, so text after the first statement is ignored. That suits the
// single statements built in this class; SQL from a caller goes through prepareSingle().
Statement SqliteConnection::prepare(const QByteArray& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(m_db.get(), sql.constData(), static_cast<int>(sql.size()),
                                      &raw, nullptr);
    Statement stmt(raw);
    check(m_db.get(), rc);
    return stmt;
}

// Exactly one statement: empty statements and comments around it are fine,
// a second one is refused rather than silently dropped.
Statement SqliteConnection::prepareSingle(const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    // `at` and the tail SQLite returns point into `utf8`, which must stay unchanged until the loop
    // ends.
    const char* at = utf8.constData();
    const char* const end = at + utf8.size();
    Statement first;
    while (at < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(m_db.get(), at, static_cast<int>(end - at), &raw, &tail);
        Statement stmt(raw);
        // Tested before the result code, so a second statement that fails to compile gets this
        // message too. In "CREATE TABLE t(a); INSERT INTO t VALUES(1)" the insert cannot compile
        // yet, as t does not exist. Nothing has been stepped at this point, so the first statement
        // has had no effect.
        if (first && (rc != SQLITE_OK || stmt))
            throw EngineError(SQLITE_ERROR,
                              QString::fromLatin1("Only one SQL statement can be run at a time"));
        check(m_db.get(), rc);
        // Comments and stray semicolons compile to a null statement with SQLITE_OK; "SELECT 1; --
        // done" thus keeps its SELECT through the second pass.
        if (stmt)
            first = std::move(stmt);
        // Stops when SQLite made no progress through the text, which would otherwise loop forever.
        if (!tail || tail <= at)
            break;
        at = tail;
    }
    if (!first)
        throw EngineError(SQLITE_ERROR, QString::fromLatin1("No SQL statement to run"));
    return first;
}

ResultSet SqliteConnection::query(const QString& sql) {
    Statement stmt = prepareSingle(sql);
    ColumnPlan plan = planColumns(m_db.get(), stmt.get(), 0, sql.toUtf8());
    ResultSet result;
    while (check(m_db.get(), sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (!plan.fromStorage.empty())
            settleFromRow(plan, stmt.get(), 0);
        result.rows.push_back(rowValues(stmt.get(), plan.cells, 0));
    }
    // Moved out only after the loop, because the first row may still have settled some kinds.
    result.columns = std::move(plan.columns);
    return result;
}

void SqliteConnection::execute(const QString& sql) {
    Statement stmt = prepareSingle(sql);
    // Rows are discarded, but the statement is stepped to its end so that its whole effect takes
    // place and a late error is thrown.
    while (check(m_db.get(), sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
}

// Worked out anew for reads and writes alike, from the column names, kinds and key flags in
// `table`. Those must be as the read returned them, or the layout no longer fits the locators of
// its rows.
SqliteConnection::Locator SqliteConnection::locatorOf(const TableData& table) {
    const QByteArray name = table.table.toUtf8();
    Locator locator;
    // A real column named like one of these aliases hides it, so the next is tried. The aliases
    // mean the same thing, so the first one not hidden settles the question. If all three are
    // hidden, the row is found by primary key alone.
    for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
        const QLatin1String alias(candidate);
        bool shadowed = false;
        for (const ColumnInfo& column : table.columns)
            shadowed = shadowed || column.name.compare(alias, Qt::CaseInsensitive) == 0;
        if (shadowed)
            continue;
        // A WITHOUT ROWID table has no such column at all.
        if (sqlite3_table_column_metadata(m_db.get(), nullptr, name.constData(), candidate, nullptr,
                                          nullptr, nullptr, nullptr, nullptr) == SQLITE_OK)
            locator.rowidName = QString::fromLatin1(candidate);
        break;
    }
    // Indexes are added in rising order; bindLocator() counts on the last being the largest.
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        if (table.columns[c].primaryKey)
            locator.matchColumns.push_back(static_cast<int>(c));
    if (locator.rowidName.isEmpty()) {
        if (locator.matchColumns.empty())
            throw EngineError(SQLITE_ERROR,
                              QLatin1String("Table ") + table.table +
                                  QLatin1String(" has no row identifier or primary key"));
        // With no rowid to stand alone, the key values themselves must be the locator.
        locator.packed = true;
        return locator;
    }
    if (locator.matchColumns.empty())
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            locator.matchColumns.push_back(static_cast<int>(c));
    // One converted column is enough to need packing. A time stored as "10:20:30.500" is read as a
    // QTime and would be bound as "10:20:30", so the row would not be found by its converted
    // value.
    for (const int c : locator.matchColumns)
        locator.packed = locator.packed || cellFor(table.columns[c].kind) != Cell::Plain;
    return locator;
}

// With a rowid, table column c is at statement column c + 1, the shift firstValueColumn() reports.
QString SqliteConnection::rowColumns(const Locator& locator) const {
    return locator.rowidName.isEmpty() ? QString::fromLatin1("*")
                                       : locator.rowidName + QLatin1String(", *");
}

// For a rowid table with key column id and firstParam 4 this gives: rowid=?4 AND "id" IS ?5.
// bindLocator() must be given the same firstParam and binds in this same order.
QString SqliteConnection::locatorCondition(const TableData& table, const Locator& locator,
                                           int firstParam) const {
    QStringList terms;
    if (!locator.rowidName.isEmpty())
        terms << locator.rowidName + QLatin1String("=?") + QString::number(firstParam++);
    // IS, not =: a key column of a rowid table may hold NULL, and so may any
    // column of a table without a key.
    for (const int c : locator.matchColumns)
        terms << quoteIdentifier(table.columns[c].name) + QLatin1String(" IS ?") +
                     QString::number(firstParam++);
    return terms.join(QLatin1String(" AND "));
}

void SqliteConnection::bindLocator(sqlite3_stmt* stmt, const Locator& locator, const TableRow& read,
                                   int firstParam) {
    // The parts already lie in parameter order: the rowid, if there is one, then the match
    // columns. A list of another length, or a locator that is no list, cannot belong to this
    // layout and counts as a lost row.
    if (locator.packed) {
        const QVariantList parts = read.locator.toList();
        const qsizetype rowids = locator.rowidName.isEmpty() ? 0 : 1;
        if (parts.size() != rowids + static_cast<qsizetype>(locator.matchColumns.size()))
            rowGone();
        for (const QVariant& part : parts)
            bindValue(m_db.get(), stmt, firstParam++, part);
        return;
    }
    bool ok = false;
    const qint64 rowid = read.locator.toLongLong(&ok);
    // Checking the largest index covers the others: if the last match column is 2, at least three
    // values are needed. The list is not empty here, since locatorOf() fills it from the columns
    // when there is no key.
    if (!ok || read.values.size() < std::size_t(locator.matchColumns.back()) + 1)
        rowGone();
    check(m_db.get(), sqlite3_bind_int64(stmt, firstParam++, rowid));
    for (const int c : locator.matchColumns)
        bindValue(m_db.get(), stmt, firstParam++, read.values[c]);
}

QVariant SqliteConnection::packedLocator(sqlite3_stmt* stmt, const Locator& locator) const {
    if (!locator.packed)
        return QVariant();
    // Also the number of leading rowid parts, 0 or 1, hence its use in the reserve below.
    const int first = firstValueColumn(locator);
    QVariantList parts;
    parts.reserve(static_cast<qsizetype>(locator.matchColumns.size()) + first);
    if (first == 1)
        parts << static_cast<qint64>(sqlite3_column_int64(stmt, 0));
    for (const int c : locator.matchColumns)
        parts << cellValue(stmt, c + first, Cell::Plain);  // as stored, to find it again
    return parts;
}

// Takes the kinds from `table` and not from a new plan, so a written row is converted like the
// rows read before. Copies the values out, so it must run before the statement is stepped again.
TableRow SqliteConnection::storedRow(sqlite3_stmt* stmt, const TableData& table,
                                     const Locator& locator) const {
    std::vector<Cell> cells;
    cells.reserve(table.columns.size());
    for (const ColumnInfo& column : table.columns)
        cells.push_back(cellFor(column.kind));
    TableRow row;
    row.locator = packedLocator(stmt, locator);
    if (!row.locator.isValid())
        row.locator = static_cast<qint64>(sqlite3_column_int64(stmt, 0));
    row.values = rowValues(stmt, cells, firstValueColumn(locator));
    return row;
}

// Values are matched to columns by position, so the row writes call this before they index one
// list by the other.
void SqliteConnection::checkValueCount(const TableData& table,
                                       const std::vector<QVariant>& values) const {
    if (values.size() != table.columns.size())
        throw EngineError(SQLITE_MISUSE,
                          QLatin1String("Wrong number of values for table ") + table.table);
}

// Code 0 because SQLite reported no error: either no row matched or the locator did not fit the
// table.
void SqliteConnection::rowGone() const {
    throw EngineError(0, QString::fromLatin1("The row was changed or deleted by another user"));
}

TableData SqliteConnection::openTable(const QString& table) {
    return readTable(table, nullptr);
}

// The returned data has the table name and columns but no rows; those go to `rows`.
TableData SqliteConnection::openTableInto(const QString& table, RowStore& rows) {
    return readTable(table, &rows);
}

TableData SqliteConnection::readTable(const QString& table, RowStore* into) {
    TableData data;
    {
        // Yields the name as the schema spells it, whatever letter case the caller used. The
        // filter on type leaves views out.
        Statement find =
            prepare("SELECT name FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE");
        bindValue(m_db.get(), find.get(), 1, table);
        if (check(m_db.get(), sqlite3_step(find.get())) == SQLITE_ROW)
            data.table = textOf(find.get(), 0);
    }
    if (data.table.isEmpty()) {
        // SQLite's own text for it; a view gets the same words.
        prepare((QLatin1String("SELECT * FROM ") + quoteIdentifier(table)).toUtf8());
        // Reached when the SELECT above does compile, as it does for a view.
        throw EngineError(SQLITE_ERROR, QLatin1String("no such table: ") + table);
    }

    const QString from = QLatin1String(" FROM ") + quoteIdentifier(data.table);
    {
        // Prepared but not stepped: locatorOf() needs the column names and key flags before the
        // real SELECT can be written.
        Statement shape = prepare((QLatin1String("SELECT *") + from).toUtf8());
        data.columns = planColumns(m_db.get(), shape.get(), 0, QByteArray()).columns;
    }
    const Locator locator = locatorOf(data);
    const int first = firstValueColumn(locator);
    Statement stmt = prepare((QLatin1String("SELECT ") + rowColumns(locator) + from).toUtf8());
    ColumnPlan plan = planColumns(m_db.get(), stmt.get(), first, QByteArray());
    if (!into)
        data.rows.reserve(1024);
    while (check(m_db.get(), sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (!plan.fromStorage.empty())
            settleFromRow(plan, stmt.get(), first);
        // Invalid when the bare rowid will do; both ways of storing the row then take column 0
        // instead.
        const QVariant packed = packedLocator(stmt.get(), locator);
        if (into) {
            storeRow(*into, stmt.get(), plan.cells, first, packed);
            continue;
        }
        TableRow row;
        row.values = rowValues(stmt.get(), plan.cells, first);
        row.locator = packed.isValid()
                          ? packed
                          : QVariant(static_cast<qint64>(sqlite3_column_int64(stmt.get(), 0)));
        data.rows.push_back(std::move(row));
    }
    // Replaces the columns taken from the shape statement, as these carry the kinds settled from
    // the first row.
    data.columns = std::move(plan.columns);
    return data;
}

TableRow SqliteConnection::insertRow(const TableData& table, const std::vector<QVariant>& values) {
    checkValueCount(table, values);
    const Locator locator = locatorOf(table);
    // A value never set is left out, so that the column's default applies.
    QStringList names, params;
    std::vector<int> given;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (!values[i].isValid())
            continue;
        // Parameters are numbered by position in `given`, not by column. With columns a, b, c and
        // b unset, `given` is {0, 2}, and ?2 receives values[2]. A valid variant that holds null
        // is kept and stores NULL.
        given.push_back(static_cast<int>(i));
        names << quoteIdentifier(table.columns[i].name);
        params << QLatin1Char('?') + QString::number(given.size());
    }
    QString sql = QLatin1String("INSERT INTO ") + quoteIdentifier(table.table);
    // SQL has no form with empty column and value lists, so a row made up entirely of defaults
    // needs its own wording.
    if (given.empty())
        sql += QLatin1String(" DEFAULT VALUES");
    else
        sql += QLatin1String(" (") + names.join(QLatin1Char(',')) + QLatin1String(") VALUES (") +
               params.join(QLatin1Char(',')) + QLatin1Char(')');
    Statement stmt = prepare((sql + QLatin1String(" RETURNING ") + rowColumns(locator)).toUtf8());
    for (std::size_t p = 0; p < given.size(); ++p)
        bindValue(m_db.get(), stmt.get(), static_cast<int>(p) + 1, values[given[p]]);
    // RETURNING gives the row as this statement stored it, after the column
    // affinities and defaults; an AFTER trigger's later change does not show.
    if (check(m_db.get(), sqlite3_step(stmt.get())) != SQLITE_ROW)
        throw EngineError(SQLITE_ERROR, QLatin1String("The new row of table ") + table.table +
                                            QLatin1String(" was not returned"));
    TableRow stored = storedRow(stmt.get(), table, locator);
    // Runs the statement to its end, so an error on finishing it, such as a deferred foreign key
    // failing at commit, is thrown and not lost.
    while (check(m_db.get(), sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    return stored;
}

// Writes every column, changed or not, and an unset value becomes NULL. The returned row carries a
// fresh locator; the next write must use it, because the old one holds the key or values from
// before this update.
TableRow SqliteConnection::updateRow(const TableData& table, const TableRow& read,
                                     const std::vector<QVariant>& values) {
    checkValueCount(table, values);
    const Locator locator = locatorOf(table);
    QStringList sets;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        sets << quoteIdentifier(table.columns[i].name) + QLatin1String("=?") +
                    QString::number(i + 1);
    // The new values take the first parameters and the locator follows: with three columns, ?1 to
    // ?3 are values and the locator starts at ?4.
    const int firstKey = static_cast<int>(values.size()) + 1;
    Statement stmt =
        prepare((QLatin1String("UPDATE ") + quoteIdentifier(table.table) + QLatin1String(" SET ") +
                 sets.join(QLatin1Char(',')) + QLatin1String(" WHERE ") +
                 locatorCondition(table, locator, firstKey) + QLatin1String(" RETURNING ") +
                 rowColumns(locator))
                    .toUtf8());
    for (std::size_t i = 0; i < values.size(); ++i)
        bindValue(m_db.get(), stmt.get(), static_cast<int>(i) + 1, values[i]);
    bindLocator(stmt.get(), locator, read, firstKey);
    // No returned row means the WHERE matched nothing: the row is gone, or its match columns have
    // changed since it was read.
    if (check(m_db.get(), sqlite3_step(stmt.get())) != SQLITE_ROW)
        rowGone();
    TableRow stored = storedRow(stmt.get(), table, locator);
    while (check(m_db.get(), sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    return stored;
}

void SqliteConnection::deleteRow(const TableData& table, const TableRow& read) {
    const Locator locator = locatorOf(table);
    Statement stmt = prepare((QLatin1String("DELETE FROM ") + quoteIdentifier(table.table) +
                              QLatin1String(" WHERE ") + locatorCondition(table, locator, 1))
                                 .toUtf8());
    bindLocator(stmt.get(), locator, read, 1);
    check(m_db.get(), sqlite3_step(stmt.get()));
    // A DELETE that matches nothing still ends without an error, so the change count is what
    // reveals a missing row.
    if (sqlite3_changes(m_db.get()) == 0)
        rowGone();
}

}  // namespace engine::sqlite
