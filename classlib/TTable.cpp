#include "TTable.h"

#include "Exceptions.h"
#include "Session.h"

TTable::TTable(TComponent* owner) : TDataSet(owner) {}

void TTable::SetTableName(const QString& name) {
    checkInactive();
    m_tableName = name;
    notify(TDataEvent::PropertyChanged);
}

void TTable::InternalOpen() {
    engine::Database& db = Session::Connection(DatabaseName(), engine::OpenMode::OpenExisting);
    // The rows go straight into the dataset's store; m_table keeps the shape.
    m_table = engineCall([&] { return db.openTableInto(m_tableName, m_rows); });
    m_columns = m_table.columns;
}

void TTable::InternalClose() {
    m_table = engine::TableData();
}

engine::TableRow TTable::InternalPost(bool inserting, const engine::TableRow& buffer) {
    engine::Database& db = Session::Connection(DatabaseName(), engine::OpenMode::OpenExisting);
    // The write itself returns the row as the database keeps it (defaults,
    // conversions, cut texts); an update finds the row by what was read, which
    // the store still holds until the post succeeds.
    return engineCall([&] {
        return inserting ? db.insertRow(m_table, buffer.values)
                         : db.updateRow(m_table, m_rows.row(CurrentRow()), buffer.values);
    });
}

void TTable::InternalDelete(const engine::TableRow& row) {
    engine::Database& db = Session::Connection(DatabaseName(), engine::OpenMode::OpenExisting);
    engineCall([&] { db.deleteRow(m_table, row); });
}
