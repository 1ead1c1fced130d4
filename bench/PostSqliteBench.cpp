// A NUMORA row posted through the dataset, its generator value looked up in a
// table of a million rows, against the same statements made by hand with the
// sqlite3 API, in the same process and run.

#include "BenchSupport.h"

#include "classlib/Session.h"
#include "classlib/TTable.h"
#include "forms/GeneratorLookup.h"

#include <stdexcept>
#include <string>

namespace {

using namespace bench;

// The loop variable runs from 1 to this value, so it is also the largest K.
constexpr int kBigRows = 1'000'000;

// NUMORA and BIG(K, V) with a million rows; K has an index, V none. The row
// "BIG" names K, "BIG.SCAN" names V (the lookup cuts the name at the dot).
const QString& postDatabase() {
    static const QString file = [] {
        const QString f = runPath(QStringLiteral("post.db"));
        SqliteHandle db = sqliteOpen(f);
        // The closing BEGIN leaves a transaction open for the inserts below. Without it each of
        // the million rows would be committed by itself, which is far slower.
        sqliteExec(db.get(),
                   "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
                   " PRIMARY KEY(TABLENAME));"
                   "INSERT INTO NUMORA VALUES('BIG','K',0),('BIG.SCAN','V',0);"
                   "CREATE TABLE BIG(K INTEGER, V INTEGER);"
                   "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db.get(), "INSERT INTO BIG VALUES(?1, ?2)", -1, &insert, nullptr);
        for (int i = 1; i <= kBigRows; ++i) {
            sqlite3_bind_int64(insert, 1, i);
            // The LL suffix makes the product 64 bits wide, as 1000000 * 7919 overflows an int.
            // The remainder scatters V: i = 127 gives 1005713 % 1000003 = 5710.
            sqlite3_bind_int64(insert, 2, (i * 7919LL) % 1'000'003);
            if (sqlite3_step(insert) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db.get()));
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The index is built once after the rows are in, which is cheaper than updating it at
        // every insert.
        sqliteExec(db.get(), "COMMIT; CREATE INDEX BIG_K ON BIG(K)");
        return f;
    }();
    return file;
}

// Owns one prepared statement and finalizes it at the end of its scope, also when an exception
// passes through.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    // The caller names the result it needs: SQLITE_ROW where a row must come, SQLITE_DONE where
    // the statement must be finished. Anything else throws.
    void step(sqlite3* db, int expected) {
        if (sqlite3_step(s) != expected)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
};

// The value must not be NULL, for which SQLite returns a null pointer; the two columns read
// through this hold text in the fixture's rows.
std::string columnText(sqlite3_stmt* s, int i) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                       std::size_t(sqlite3_column_bytes(s, i)));
}

struct RawRow {
    std::string tableName, fieldName;
    sqlite3_int64 gen = 0;
};

// What the program's post sends, by hand: the largest value, then the write
// with bound values, which finds the row by its rowid and its key as read
// and returns the row as stored.
RawRow rawPost(sqlite3* db, sqlite3_int64& rowid, const std::string& read, std::string typed,
               const std::string& field) {
    for (char& c : typed)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    const std::string table = typed.substr(0, typed.find('.'));
    sqlite3_int64 gen = 0;
    {
        Stmt max(db, "SELECT MAX(" + field + ") FROM " + table);
        max.step(db, SQLITE_ROW);
        gen = sqlite3_column_int64(max.s, 0) + 1;
    }
    Stmt update(db,
                "UPDATE \"NUMORA\" SET \"TABLENAME\"=?1,\"FIELDNAME\"=?2,\"GEN\"=?3"
                " WHERE rowid=?4 AND \"TABLENAME\" IS ?5 RETURNING rowid, *");
    sqlite3_bind_text(update.s, 1, typed.c_str(), int(typed.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(update.s, 2, field.c_str(), int(field.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(update.s, 3, gen);
    sqlite3_bind_int64(update.s, 4, rowid);
    sqlite3_bind_text(update.s, 5, read.c_str(), int(read.size()), SQLITE_TRANSIENT);
    update.step(db, SQLITE_ROW);
    rowid = sqlite3_column_int64(update.s, 0);
    RawRow row{columnText(update.s, 1), columnText(update.s, 2), sqlite3_column_int64(update.s, 3)};
    update.step(db, SQLITE_DONE);
    return row;
}

void BM_PostSqlite(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    state.SetLabel(indexed ? "goal ratio <= 1.10" : "goal ratio <= 1.02");
    try {
        const QString file = postDatabase();
        const std::string name = indexed ? "BIG" : "BIG.SCAN";
        const std::string field = indexed ? "K" : "V";
        startEngine();
        TComponent owner;
        TTable table(&owner);
        table.SetDatabaseName(file);
        table.SetTableName(QStringLiteral("NUMORA"));
        table.BeforePost = [&owner](TDataSet* ds) {
            GeneratorLookup::SetGeneratorValue(*ds, &owner);
        };
        table.Open();
        moveToRow(table, QString::fromStdString(name));

        SqliteHandle raw = sqliteOpen(file);
        sqlite3_int64 rowid = 0;
        {
            Stmt find(raw.get(), "SELECT rowid FROM NUMORA WHERE TABLENAME=?1");
            sqlite3_bind_text(find.s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
            find.step(raw.get(), SQLITE_ROW);
            rowid = sqlite3_column_int64(find.s, 0);
        }

        // Once untimed, and both paths must agree on the value they store.
        reportStatementsPerPost(state, [&] {
            table.Edit();
            table.Post();
        });
        RawRow row = rawPost(raw.get(), rowid, name, name, field);
        if (table.Fields(2)->AsInteger() != row.gen)
            throw std::runtime_error("the two paths stored different values");

        comparePaths(
            state,
            [&] {
                table.Edit();
                table.Post();
            },
            [&] { row = rawPost(raw.get(), rowid, row.tableName, name, field); });
        table.Close();
        Session::StopEngine();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_PostSqlite)
    ->ArgName("indexed")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
