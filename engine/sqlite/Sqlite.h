#pragma once

// Private to the sqlite driver module.
//
// Strings that leave the module are built on the heap (QString::fromUtf8 and
// friends, never QStringLiteral): a literal's data lives in the module's own
// memory and would dangle once the engine unloads the module.

#include "engine/Driver.h"
#include "engine/EngineError.h"

#include <sqlite3.h>

#include <QByteArray>
#include <memory>
#include <optional>

namespace engine::sqlite {

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The one place a result code becomes an exception: the extended code and
// SQLite's own message for it.
int check(sqlite3* db, int rc);
EngineError errorOf(sqlite3* db);

// A column's kind from its declared type; Unknown when it declares none.
FieldKind kindFromDeclaredType(const char* declared, bool autoIncrement, int* size);

// For each result column of a plain `SELECT ... FROM <one table>`, the table
// column c where the result column is MIN(c) or MAX(c); nullopt elsewhere.
struct AggregateSource {
    QByteArray schema;  // empty when the statement names none
    QByteArray table;
    std::vector<std::optional<QByteArray>> columns;
};
std::optional<AggregateSource> minMaxSources(const QByteArray& sql);

// The file a database name led to when it was opened: the name, and the
// device and inode of the regular file it named then.
struct OpenedFile {
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
};

class SqliteConnection : public Connection {
public:
    SqliteConnection(DatabaseHandle db, bool readOnly, OpenedFile file);

    bool readOnly() const override { return m_readOnly; }
    // False too once the name no longer leads to the file that was opened:
    // deleted, or replaced by another file.
    bool alive() override;

    ResultSet query(const QString& sql) override;
    void execute(const QString& sql) override;

    TableData openTable(const QString& table) override;
    TableData openTableInto(const QString& table, RowStore& rows) override;
    QVariant insertRow(const TableData& table, const std::vector<QVariant>& values) override;
    QVariant updateRow(const TableData& table, const QVariant& locator,
                       const std::vector<QVariant>& values) override;
    void deleteRow(const TableData& table, const QVariant& locator) override;
    std::vector<QVariant> fetchRow(const TableData& table, const QVariant& locator) override;

    QString quoteIdentifier(const QString& name) const override;

private:
    // How rows of a table are found again: by a name of its rowid, or (for a
    // WITHOUT ROWID table) by its primary-key columns.
    struct Locator {
        QString rowidName;            // empty: by primary key
        std::vector<int> keyColumns;  // indexes into TableData::columns
    };

    // Rows go into `into` when given, else into the result's own rows.
    TableData readTable(const QString& table, RowStore* into);
    Statement prepare(const QByteArray& sql);
    Statement prepareSingle(const QString& sql);
    Locator locatorOf(const TableData& table);
    QString locatorColumns(const TableData& table, const Locator& locator) const;
    QString locatorCondition(const TableData& table, const Locator& locator, int firstParam) const;
    void bindLocator(sqlite3_stmt* stmt, const Locator& locator, const QVariant& value,
                     int firstParam);
    QVariant readLocator(sqlite3_stmt* stmt, const Locator& locator);
    void bindValues(sqlite3_stmt* stmt, const std::vector<QVariant>& values);
    void checkValueCount(const TableData& table, const std::vector<QVariant>& values) const;
    [[noreturn]] void rowGone() const;

    DatabaseHandle m_db;
    bool m_readOnly;
    OpenedFile m_file;
};

class SqliteDriver : public Driver {
public:
    QString name() const override { return QString::fromLatin1("SQLITE"); }
    std::unique_ptr<Connection> connect(const ConnectRequest& request) override;
};

}  // namespace engine::sqlite
