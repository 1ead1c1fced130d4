/*
 * Joins the lines of SQL() into one statement and runs it on the connection that Session gives for
 * the database name: opening moves the whole result into the dataset's columns and rows, while
 * ExecSQL keeps nothing.
 */
#include "TQuery.h"

#include "Exceptions.h"
#include "Session.h"

TQuery::TQuery(TComponent* owner) : TDataSet(owner) {}

QString TQuery::statement() const {
    return m_sql.join(QLatin1Char('\n'));
}

void TQuery::ExecSQL() {
    engine::Database& db = Session::Connection(DatabaseName(), engine::OpenMode::CreateIfMissing);
    engineCall([&] { db.execute(statement()); });
}

void TQuery::InternalOpen() {
    engine::Database& db = Session::Connection(DatabaseName(), engine::OpenMode::OpenExisting);
    engine::ResultSet result = engineCall([&] { return db.query(statement()); });
    m_columns = std::move(result.columns);
    for (auto& values : result.rows) {
        // The locator stays an invalid QVariant, since posting and deleting throw and never need
        // one.
        m_rows.append({QVariant(), std::move(values)});
        values = {};
    }
}

engine::TableRow TQuery::InternalPost(bool, const engine::TableRow&) {
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TQuery::InternalDelete(const engine::TableRow&) {
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}
