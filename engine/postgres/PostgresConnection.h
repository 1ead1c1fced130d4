#pragma once

#include "PgHandles.h"
#include "engine/Driver.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace engine::pg {

using Parameters = std::vector<std::optional<QByteArray>>;

// One session with a PostgreSQL server. Every statement goes out through
// run(), which turns a failed result into EngineError.
class PostgresConnection : public Connection {
public:
    PostgresConnection(ConnPtr conn, bool readOnly);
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
    bool m_readOnly;
};

}  // namespace engine::pg
