#pragma once

#include "PgHandles.h"
#include "PgWait.h"
#include "engine/Driver.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace engine::pg {

using Parameters = std::vector<std::optional<QByteArray>>;

// One session with a PostgreSQL server. Every statement goes out through
// run(), which turns a failed result into EngineError. A statement that gets
// no answer within `statementSeconds` is abandoned with the whole session:
// the connection is closed, alive() says so, and the engine makes a new one.
class PostgresConnection : public Connection {
public:
    // `conn` is connected; the session's read-only state is asked here.
    PostgresConnection(ConnPtr conn, int statementSeconds);
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    bool readOnly() const override { return m_readOnly; }
    bool alive() override;

    ResultSet query(const QString& sql) override;
    void execute(const QString& sql) override;

    TableData openTable(const QString& table) override;
    TableRow insertRow(const TableData& table, const std::vector<QVariant>& values) override;
    TableRow updateRow(const TableData& table, const TableRow& read,
                       const std::vector<QVariant>& values) override;
    void deleteRow(const TableData& table, const TableRow& read) override;

    QString quoteIdentifier(const QString& name) const override;

private:
    ResultPtr run(const QString& sql, const Parameters& params = {});
    // Prepares `sql` as the unnamed statement, only to learn whether it is valid.
    ResultPtr prepare(const QString& sql);
    // The session, or EngineError when it was abandoned.
    PGconn* session();
    // Sends what is queued and collects the statement's result, within its deadline.
    ResultPtr awaitResult();
    void awaitInput();
    [[noreturn]] void abandon();
    [[noreturn]] void fail(const PGresult* result);
    [[noreturn]] void abandonCopy(ExecStatusType status);

    struct Relation {
        Oid oid = InvalidOid;
        QString name;
    };
    Relation findRelation(const QString& table);

    // The locator's part of a statement: the select list, and the condition
    // that finds one row again with its parameters appended to `params`. A
    // keyed row is found by its key values as read; a row of a table without
    // a key by its ctid and its whole text as read, as a ctid is reused once
    // its row is gone. Statements name the table by the alias kRowAlias.
    QString locatorColumns(const TableData& table) const;
    QString locatorCondition(const TableData& table, const QVariant& locator,
                             Parameters& params) const;
    QVariant locatorOf(const PGresult* result, int row, int count) const;
    // The row a write returned: its locator, then its values.
    TableRow storedRow(const PGresult* result, const TableData& table) const;
    [[noreturn]] void rowGone() const;

    ConnPtr m_conn;
    bool m_readOnly = false;
    int m_statementSeconds;
    Clock::time_point m_deadline;
};

}  // namespace engine::pg
