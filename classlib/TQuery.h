#pragma once

#include "TDataSet.h"

#include <QStringList>

// A read-only dataset over one SQL statement, or a statement without rows run
// by ExecSQL.
class TQuery : public TDataSet {
public:
    explicit TQuery(TComponent* owner);
    const char* ClassName() const override { return "TQuery"; }

    QStringList& SQL() { return m_sql; }
    const QStringList& SQL() const { return m_sql; }
    // Runs the statement without opening the query. On a path that names no
    // database yet, the database is created first.
    void ExecSQL();
    bool CanModify() const override { return false; }

protected:
    void InternalOpen() override;
    engine::TableRow InternalPost(bool inserting, const engine::TableRow& buffer) override;
    void InternalDelete(const engine::TableRow& row) override;

private:
    QString statement() const;
    QStringList m_sql;
};
