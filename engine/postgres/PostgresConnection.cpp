#include "PostgresConnection.h"

#include "PgValues.h"
#include "engine/EngineError.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>

namespace engine::pg {

namespace {

// libpq gives a null pointer for a field that is not there; it becomes a null QString, so callers
// need only test isEmpty().
QString text(const char* utf8) {
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// A name PostgreSQL would take unquoted: it folds those to lower case.
bool isPlainIdentifier(const QString& name) {
    // Compiled once, on the first call, and shared by later ones.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return plain.match(name).hasMatch();
}

// Folds only A to Z, which is enough for names that passed isPlainIdentifier(), and does not
// depend on the locale.
QString asciiLower(const QString& name) {
    QString out = name;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

// The table's alias in every row statement, so that the whole row can be
// named as text; a column's name never shadows `alias.*`.
const char* const kRowAlias = "vorlane_row";

// PostgreSQL counts parameters from 1, so callers push the value first and pass the new size of
// the list.
QString placeholder(std::size_t n) {
    return QStringLiteral("$%1").arg(n);
}

// Key columns in the table's column order; none means the row is found by
// ctid and its text.
QStringList keyColumns(const TableData& table) {
    // This order, not that of the key's index, is the order of values in a locator: for a table
    // (a, b, c) with PRIMARY KEY (b, a) it is a, b.
    QStringList keys;
    for (const ColumnInfo& column : table.columns)
        if (column.primaryKey)
            keys.append(column.name);
    return keys;
}

// Reads the columns from firstColumn on, which lets openTable() skip the locator columns in front.
// NULL becomes an invalid QVariant; it has to be asked for, because PQgetvalue() returns empty
// text for it.
std::vector<QVariant> rowValues(const PGresult* result, int row, int firstColumn) {
    std::vector<QVariant> values;
    const int columns = PQnfields(result);
    values.reserve(std::size_t(columns - firstColumn));
    for (int c = firstColumn; c < columns; ++c) {
        if (PQgetisnull(result, row, c))
            values.emplace_back();
        else
            values.push_back(valueFromText(PQftype(result, c), PQgetvalue(result, row, c),
                                           PQgetlength(result, row, c)));
    }
    return values;
}

// Needs no rows, since names and types belong to the result itself. The result does not tell about
// keys or NOT NULL, so those flags keep their defaults until openTable() sets them.
std::vector<ColumnInfo> resultColumns(const PGresult* result, int firstColumn) {
    std::vector<ColumnInfo> columns;
    for (int c = firstColumn; c < PQnfields(result); ++c) {
        const ColumnType type = columnType(PQftype(result, c), PQfmod(result, c));
        ColumnInfo info;
        info.name = text(PQfname(result, c));
        info.kind = type.kind;
        info.size = type.size;
        columns.push_back(info);
    }
    return columns;
}

// The locator of a row of a table without a key.
QString wholeRowLocator() {
    return QStringLiteral("ctid, ROW(%1.*)::text").arg(QLatin1String(kRowAlias));
}

bool isIntegerKind(FieldKind kind) {
    return kind == FieldKind::Smallint || kind == FieldKind::Integer || kind == FieldKind::LargeInt;
}

}  // namespace

PostgresConnection::PostgresConnection(ConnPtr conn, int statementSeconds)
    : m_conn(std::move(conn)), m_statementSeconds(statementSeconds) {
    // Sending never blocks: a full socket buffer waits in awaitResult(), bounded.
    if (PQsetnonblocking(m_conn.get(), 1) != 0)
        throw EngineError(0, text(PQerrorMessage(m_conn.get())));
    const ResultPtr state = run(QStringLiteral("SHOW transaction_read_only"));
    m_readOnly = QByteArray(PQgetvalue(state.get(), 0, 0)) == "on";
}

bool PostgresConnection::alive() {
    // libpq only learns of a server gone away when it next reads: a restart
    // while the connection sat idle shows here, not at the next statement.
    // A server that shuts down first sends its farewell and then closes, so
    // the first read may take the message and only the second meet the end.
    // Reading only takes what has arrived: it never waits.
    if (!m_conn)
        return false;
    PGconn* conn = m_conn.get();
    for (int read = 0; read < 2; ++read)
        if (PQstatus(conn) != CONNECTION_OK || PQconsumeInput(conn) != 1)
            return false;
    return PQstatus(conn) == CONNECTION_OK;
}

QString PostgresConnection::quoteIdentifier(const QString& name) const {
    // A quote inside the name is doubled, so a"b becomes "a""b" and the name cannot end early.
    // Quoting also keeps the server from folding case, so the name must already have its exact
    // spelling.
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void PostgresConnection::fail(const PGresult* result) {
    std::vector<ErrorEntry> entries;
    const QString state = text(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    QString primary = text(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    // Errors that libpq makes itself (a lost connection) have no fields.
    if (primary.isEmpty())
        primary = text(result ? PQresultErrorMessage(result) : nullptr);
    if (primary.isEmpty() && m_conn)
        primary = text(PQerrorMessage(m_conn.get()));
    entries.push_back(ErrorEntry{0, state, primary});
    for (const int field : {PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT}) {
        const QString extra = text(PQresultErrorField(result, field));
        if (!extra.isEmpty())
            entries.push_back(ErrorEntry{0, state, extra});
    }
    throw EngineError(std::move(entries));
}

// A COPY to or from the client would leave the session waiting for data that
// never comes; end it so that the connection stays usable.
void PostgresConnection::abandonCopy(ExecStatusType status) {
    PGconn* conn = m_conn.get();
    if (status == PGRES_COPY_IN) {
        while (PQputCopyEnd(conn, "COPY FROM STDIN is not supported") == 0)
            if (!waitForSocket(conn, true, m_deadline))
                abandon();
    } else {
        for (;;) {
            char* buffer = nullptr;
            const int got = PQgetCopyData(conn, &buffer, 1);
            if (got > 0)
                PQfreemem(buffer);
            else if (got == 0)
                awaitInput();
            else
                break;
        }
    }
    awaitResult();
    throw EngineError(0, status == PGRES_COPY_IN
                             ? QStringLiteral("COPY FROM STDIN is not supported")
                             : QStringLiteral("COPY TO STDOUT is not supported"));
}

ResultPtr PostgresConnection::run(const QString& sql, const Parameters& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params)
        values.push_back(param ? param->constData() : nullptr);
    // The extended protocol, even without parameters: it refuses a string
    // of several statements.
    PGconn* conn = session();
    if (PQsendQueryParams(conn, sql.toUtf8().constData(), int(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0) != 1)
        fail(nullptr);
    ResultPtr result = awaitResult();
    const ExecStatusType status = PQresultStatus(result.get());
    switch (status) {
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            return result;
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
            abandonCopy(status);
        default:
            fail(result.get());
    }
}

ResultPtr PostgresConnection::prepare(const QString& sql) {
    PGconn* conn = session();
    if (PQsendPrepare(conn, "", sql.toUtf8().constData(), 0, nullptr) != 1)
        fail(nullptr);
    return awaitResult();
}

PGconn* PostgresConnection::session() {
    if (!m_conn)
        throw EngineError(kNoAnswer,
                          QStringLiteral("The connection to the database server was closed after "
                                         "it did not answer in time"));
    m_deadline = Clock::now() + std::chrono::seconds(m_statementSeconds);
    return m_conn.get();
}

void PostgresConnection::awaitInput() {
    if (!waitForSocket(m_conn.get(), false, m_deadline))
        abandon();
    // A lost connection shows in the result that PQgetResult makes of it.
    PQconsumeInput(m_conn.get());
}

// Like PQexec's own loop, keeping the first error or else the last result,
// but every wait ends at the deadline. A COPY result comes back at once: the
// caller ends the COPY, then comes here again for the rest.
ResultPtr PostgresConnection::awaitResult() {
    PGconn* conn = m_conn.get();
    for (;;) {
        const int flushed = PQflush(conn);
        if (flushed <= 0)
            break;
        if (!waitForSocket(conn, true, m_deadline))
            abandon();
    }
    ResultPtr kept;
    for (;;) {
        while (PQisBusy(conn) && PQstatus(conn) == CONNECTION_OK)
            awaitInput();
        ResultPtr next(PQgetResult(conn));
        if (!next)
            break;
        const ExecStatusType status = PQresultStatus(next.get());
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT)
            return next;
        const ExecStatusType keptStatus = kept ? PQresultStatus(kept.get()) : PGRES_COMMAND_OK;
        if (keptStatus != PGRES_FATAL_ERROR && keptStatus != PGRES_NONFATAL_ERROR)
            kept = std::move(next);
        if (PQstatus(conn) != CONNECTION_OK)
            break;
    }
    return kept;
}

// A server that does not answer may still be reading; no waiting for it to
// take a cancel request either. Closing the session is what ends the wait,
// and the next open makes a new one.
void PostgresConnection::abandon() {
    m_conn.reset();
    throw EngineError(kNoAnswer, noAnswerText(m_statementSeconds));
}

ResultSet PostgresConnection::query(const QString& sql) {
    const ResultPtr result = run(sql);
    // No locators here: the rows of a free query cannot be updated through this class. A statement
    // that returns no rows gives a set without columns.
    ResultSet set;
    set.columns = resultColumns(result.get(), 0);
    const int rows = PQntuples(result.get());
    set.rows.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r)
        set.rows.push_back(rowValues(result.get(), r, 0));
    return set;
}

void PostgresConnection::execute(const QString& sql) {
    // The result is dropped, but an error still throws.
    run(sql);
}

PostgresConnection::Relation PostgresConnection::findRelation(const QString& table) {
    QStringList candidates;
    if (isPlainIdentifier(table) && asciiLower(table) != table)
        candidates.append(asciiLower(table));
    candidates.append(table);
    for (const QString& candidate : candidates) {
        const ResultPtr found =
            run(QStringLiteral("SELECT c.oid, c.relname FROM pg_catalog.pg_class c "
                               "WHERE c.oid = pg_catalog.to_regclass($1)"),
                {quoteIdentifier(candidate).toUtf8()});
        if (PQntuples(found.get()) == 1)
            return Relation{Oid(QByteArray(PQgetvalue(found.get(), 0, 0)).toUInt()),
                            text(PQgetvalue(found.get(), 0, 1))};
    }
    // Not there: let the server say so in its own words.
    const ResultPtr probe = prepare("SELECT * FROM " + quoteIdentifier(table));
    if (PQresultStatus(probe.get()) != PGRES_COMMAND_OK)
        fail(probe.get());
    throw EngineError(0, QStringLiteral("relation \"%1\" does not exist").arg(table), "42P01");
}

TableData PostgresConnection::openTable(const QString& table) {
    const Relation relation = findRelation(table);

    struct Attribute {
        bool notNull = false;
        bool generated = false;  // identity or a nextval() default
        int keyPosition = 0;     // 1-based place in the primary key, 0 when not in it
    };
    std::map<QString, Attribute> attributes;
    const ResultPtr catalog = run(
        QStringLiteral(
            "SELECT a.attname, a.attnotnull, "
            "       a.attidentity <> '' OR COALESCE(pg_catalog.pg_get_expr(d.adbin, d.adrelid) "
            "                                       LIKE 'nextval(%', false), "
            "       COALESCE((SELECT k.n FROM pg_catalog.unnest(i.indkey) WITH ORDINALITY "
            "k(attnum, n) "
            "                 WHERE k.attnum = a.attnum), 0) "
            "FROM pg_catalog.pg_attribute a "
            "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "LEFT JOIN pg_catalog.pg_index i ON i.indrelid = a.attrelid AND i.indisprimary "
            "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY a.attnum"),
        {QByteArray::number(relation.oid)});
    std::map<int, QString> keyOrder;
    QStringList columnOrder;  // as SELECT * gives them
    for (int r = 0; r < PQntuples(catalog.get()); ++r) {
        Attribute a;
        a.notNull = PQgetvalue(catalog.get(), r, 1)[0] == 't';
        a.generated = PQgetvalue(catalog.get(), r, 2)[0] == 't';
        a.keyPosition = QByteArray(PQgetvalue(catalog.get(), r, 3)).toInt();
        const QString name = text(PQgetvalue(catalog.get(), r, 0));
        if (a.keyPosition > 0)
            keyOrder[a.keyPosition] = name;
        attributes[name] = a;
        columnOrder.append(name);
    }

    TableData data;
    data.table = relation.name;
    QStringList orderBy;
    for (const auto& [position, name] : keyOrder)
        orderBy.append(quoteIdentifier(name));

    // The key columns in table order come first: they are the locator.
    QStringList locator;
    for (const QString& name : columnOrder)
        if (attributes[name].keyPosition > 0)
            locator.append(quoteIdentifier(name));
    const int locatorCount = locator.isEmpty() ? 2 : int(locator.size());
    QString sql = QStringLiteral("SELECT %1, * FROM %2 AS %3")
                      .arg(locator.isEmpty() ? wholeRowLocator() : locator.join(u", "),
                           quoteIdentifier(relation.name), QLatin1String(kRowAlias));
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy.join(u", ");
    const ResultPtr rows = run(sql);

    data.columns = resultColumns(rows.get(), locatorCount);
    for (ColumnInfo& column : data.columns) {
        const Attribute& a = attributes[column.name];
        column.primaryKey = a.keyPosition > 0;
        column.required = a.notNull || column.primaryKey;
        if (a.generated && isIntegerKind(column.kind))
            column.kind = FieldKind::AutoInc;
    }
    const int count = PQntuples(rows.get());
    data.rows.reserve(std::size_t(count));
    for (int r = 0; r < count; ++r)
        data.rows.push_back(TableRow{locatorOf(rows.get(), r, locator.isEmpty() ? 0 : locatorCount),
                                     rowValues(rows.get(), r, locatorCount)});
    return data;
}

// Locators keep the server's own text of each key value, so that a value
// finds its row again exactly (a QTime or a double might not).
QVariant PostgresConnection::locatorOf(const PGresult* result, int row, int keys) const {
    QVariantList values;
    for (int c = 0; c < (keys == 0 ? 2 : keys); ++c)
        values.append(text(PQgetvalue(result, row, c)));
    return values;
}

QString PostgresConnection::locatorColumns(const TableData& table) const {
    const QStringList keys = keyColumns(table);
    if (keys.isEmpty())
        return wholeRowLocator();
    QStringList quoted;
    for (const QString& key : keys)
        quoted.append(quoteIdentifier(key));
    return quoted.join(u", ");
}

QString PostgresConnection::locatorCondition(const TableData& table, const QVariant& locator,
                                             Parameters& params) const {
    const QStringList keys = keyColumns(table);
    const QVariantList values = locator.toList();
    if (values.size() != (keys.isEmpty() ? 2 : keys.size()))
        throw EngineError(0, QStringLiteral("Invalid row locator for table %1").arg(table.table));
    if (keys.isEmpty()) {
        params.push_back(values[0].toString().toUtf8());
        params.push_back(values[1].toString().toUtf8());
        return QStringLiteral("ctid = %1 AND ROW(%2.*)::text = %3")
            .arg(placeholder(params.size() - 1), QLatin1String(kRowAlias),
                 placeholder(params.size()));
    }
    QStringList terms;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        params.push_back(valueToText(values[i]));
        terms.append(quoteIdentifier(keys[i]) + QStringLiteral(" = ") + placeholder(params.size()));
    }
    return terms.join(QStringLiteral(" AND "));
}

TableRow PostgresConnection::storedRow(const PGresult* result, const TableData& table) const {
    const int keys = int(keyColumns(table).size());
    return TableRow{locatorOf(result, 0, keys), rowValues(result, 0, keys == 0 ? 2 : keys)};
}

// Always throws; callers read row 0 right after the check that leads here.
void PostgresConnection::rowGone() const {
    throw EngineError(0, QStringLiteral("The row was changed or deleted by another user"));
}

TableRow PostgresConnection::insertRow(const TableData& table,
                                       const std::vector<QVariant>& values) {
    // A value never set is left out, so that the column's default applies
    // (a serial or identity column among them); a value set is written, and
    // the server refuses it where the column is GENERATED ALWAYS.
    QStringList columns, placeholders;
    Parameters params;
    for (std::size_t i = 0; i < table.columns.size() && i < values.size(); ++i) {
        std::optional<QByteArray> param = valueToText(values[i]);
        if (!values[i].isValid() || !param)
            continue;
        params.push_back(std::move(param));
        columns.append(quoteIdentifier(table.columns[i].name));
        placeholders.append(placeholder(params.size()));
    }
    QString sql = QStringLiteral("INSERT INTO %1 AS %2")
                      .arg(quoteIdentifier(table.table), QLatin1String(kRowAlias));
    if (columns.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql +=
            QStringLiteral(" (%1) VALUES (%2)").arg(columns.join(u", "), placeholders.join(u", "));
    sql += QStringLiteral(" RETURNING ") + locatorColumns(table) + QStringLiteral(", *");
    const ResultPtr result = run(sql, params);
    if (PQntuples(result.get()) != 1)
        throw EngineError(
            0, QStringLiteral("The new row of table %1 was not returned").arg(table.table));
    return storedRow(result.get(), table);
}

TableRow PostgresConnection::updateRow(const TableData& table, const TableRow& read,
                                       const std::vector<QVariant>& values) {
    // Every column is written, a serial or identity one too: a value the
    // program set is never dropped, and the server says where it may not be.
    QStringList assignments;
    Parameters params;
    for (std::size_t i = 0; i < table.columns.size() && i < values.size(); ++i) {
        params.push_back(valueToText(values[i]));
        assignments.append(quoteIdentifier(table.columns[i].name) + QStringLiteral(" = ") +
                           placeholder(params.size()));
    }
    const QString where = locatorCondition(table, read.locator, params);
    const QString target =
        quoteIdentifier(table.table) + QStringLiteral(" AS ") + QLatin1String(kRowAlias);
    const QString returning = locatorColumns(table) + QStringLiteral(", *");
    // A table without columns has nothing to assign; the row is still looked for.
    const ResultPtr result =
        assignments.isEmpty()
            ? run(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(returning, target, where),
                  params)
            : run(QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                      .arg(target, assignments.join(u", "), where, returning),
                  params);
    if (PQntuples(result.get()) == 0)
        rowGone();
    return storedRow(result.get(), table);
}

void PostgresConnection::deleteRow(const TableData& table, const TableRow& read) {
    Parameters params;
    const QString where = locatorCondition(table, read.locator, params);
    const ResultPtr result =
        run(QStringLiteral("DELETE FROM %1 AS %2 WHERE %3")
                .arg(quoteIdentifier(table.table), QLatin1String(kRowAlias), where),
            params);
    if (QByteArray(PQcmdTuples(result.get())) == "0")
        rowGone();
}

}  // namespace engine::pg
