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
    TableRow insertRow(const TableData& table, const std::vector<QVariant>& values) override;
    TableRow updateRow(const TableData& table, const TableRow& read,
                       const std::vector<QVariant>& values) override;
    void deleteRow(const TableData& table, const TableRow& read) override;

    QString quoteIdentifier(const QString& name) const override;

private:
    // How rows of a table are found again. A rowid is reused once its row is
    // gone, so it only narrows the search: the row must still hold the values
    // it was read with in `matchColumns` (the primary key, or every column of
    // a table without one). The locator is the bare rowid where the values as
    // read are the stored ones (a plain cell), so a large keyed table costs no
    // more; else it is a list of the rowid and those columns as stored. A
    // WITHOUT ROWID table is found by its key, the locator a list of its
    // values as stored.
    struct Locator {
        QString rowidName;              // empty: by primary key alone
        std::vector<int> matchColumns;  // indexes into TableData::columns
        bool packed = false;            // the locator holds the match values itself
    };

    // Rows go into `into` when given, else into the result's own rows.
    TableData readTable(const QString& table, RowStore* into);
    Statement prepare(const QByteArray& sql);
    Statement prepareSingle(const QString& sql);
    Locator locatorOf(const TableData& table);
    // What a row write returns and readTable selects: the locator's columns
    // first (the rowid, where there is one), then every column.
    QString rowColumns(const Locator& locator) const;
    int firstValueColumn(const Locator& locator) const {
        return locator.rowidName.isEmpty() ? 0 : 1;
    }
    QString locatorCondition(const TableData& table, const Locator& locator, int firstParam) const;
    void bindLocator(sqlite3_stmt* stmt, const Locator& locator, const TableRow& read,
                     int firstParam);
    // The locator of the row a statement of rowColumns() stands on; invalid
    // where it is the bare rowid, which a caller reads itself.
    QVariant packedLocator(sqlite3_stmt* stmt, const Locator& locator) const;
    TableRow storedRow(sqlite3_stmt* stmt, const TableData& table, const Locator& locator) const;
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
