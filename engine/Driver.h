#pragma once

// The interface between the engine core and its driver modules. A module is a
// shared library that exports `vorlane_driver_create` (see DriverEntry); the
// core owns the Driver it returns and deletes it before unloading the module.

#include "FieldKind.h"
#include "RowStore.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace engine {

// Settings of one database: for an alias, the keys of its section in the alias
// file (lower-cased), for a path the single key "path".
using Params = QMap<QString, QString>;

enum class OpenMode {
    OpenExisting,     // fails when the database does not exist; creates nothing
    CreateIfMissing,  // makes a new, empty database first where there is none
};

struct ConnectRequest {
    QString databaseName;  // as the user named it, for messages
    Params params;
    QString user;      // from the login step; empty for the standard driver
    QString password;  // never logged, shown or kept beyond the connect call
    OpenMode mode = OpenMode::OpenExisting;
    bool allowReadOnly = true;  // a database that may only be read opens read-only
};

// A fully fetched result: column descriptions and rows of values. A NULL is
// an invalid QVariant; integers are qint64, floating point double, BCD and
// money a QString of decimal digits or a double, text QString, bytes
// QByteArray, and dates and times QDate, QTime, QDateTime; logical is bool.
struct ResultSet {
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<QVariant>> rows;
};

// A table row as the dataset keeps it: its values, and the driver's locator
// that, with the values, finds the same row again for update and delete.
struct TableRow {
    QVariant locator;
    std::vector<QVariant> values;
};

struct TableData {
    QString table;  // the table's name as the database spells it
    std::vector<ColumnInfo> columns;
    std::vector<TableRow> rows;
};

class Connection {
public:
    virtual ~Connection() = default;

    virtual bool readOnly() const = 0;
    // False once the link to the database is found broken.
    virtual bool alive() = 0;

    // Runs a statement that returns rows.
    virtual ResultSet query(const QString& sql) = 0;
    // Runs a statement that returns no rows.
    virtual void execute(const QString& sql) = 0;

    // Reads a whole table. Fails with the engine's error when it does not exist.
    virtual TableData openTable(const QString& table) = 0;
    // The same, with the rows put into `rows` instead of the result's own rows;
    // a driver that can reads them straight in, without a QVariant each.
    virtual TableData openTableInto(const QString& table, RowStore& rows) {
        TableData data = openTable(table);
        for (const TableRow& row : data.rows)
            rows.append(row);
        data.rows = {};
        return data;
    }
    // Row writes bind every value as a parameter and are one statement each.
    // A write returns the row as stored, read as openTable reads it, with the
    // locator that finds it again (it may change with an update). An update or
    // delete is given the row as it was read and finds it by that: its key
    // values, or all its values where the table has no key; the driver's
    // locator may narrow the search, never replace it. No row found fails with
    // "The row was changed or deleted by another user" and touches nothing.
    virtual TableRow insertRow(const TableData& table, const std::vector<QVariant>& values) = 0;
    virtual TableRow updateRow(const TableData& table, const TableRow& read,
                               const std::vector<QVariant>& values) = 0;
    virtual void deleteRow(const TableData& table, const TableRow& read) = 0;

    virtual QString quoteIdentifier(const QString& name) const = 0;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual QString name() const = 0;  // "SQLITE", "POSTGRES"
    virtual std::unique_ptr<Connection> connect(const ConnectRequest& request) = 0;
};

}  // namespace engine

extern "C" {
using VorlaneDriverEntry = engine::Driver* (*)();
}
#define VORLANE_DRIVER_ENTRY "vorlane_driver_create"
