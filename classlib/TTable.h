/*
 * A dataset over one named table: posts and deletes go to the database row by row, using the table
 * shape that was kept when the dataset was opened.
 */
#pragma once

#include "TDataSet.h"

class TTable : public TDataSet {
public:
    explicit TTable(TComponent* owner);
    const char* ClassName() const override { return "TTable"; }

    const QString& TableName() const { return m_tableName; }
    void SetTableName(const QString& name);

protected:
    void InternalOpen() override;
    void InternalClose() override;
    engine::TableRow InternalPost(bool inserting, const engine::TableRow& buffer) override;
    void InternalDelete(const engine::TableRow& row) override;

private:
    QString m_tableName;
    engine::TableData m_table;  // columns and the table's name; rows live in m_rows
};
