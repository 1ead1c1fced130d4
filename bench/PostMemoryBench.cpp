// Ten thousand posts in a row through the dataset: the resident size before
// and after, next to the raw engine making the same posts.

#include "BenchSupport.h"

#include "classlib/Session.h"
#include "classlib/TTable.h"
#include "forms/GeneratorLookup.h"

#include <stdexcept>
#include <string>

namespace {

using namespace bench;

// Posts made by each path in one iteration.
constexpr int kPosts = 10'000;
// Posts made by each path before the first reading, so that one-time allocations do not count as
// growth.
constexpr int kWarmUp = 500;

const QString& memoryDatabase() {
    // The initialiser runs once per process. If it throws, the static stays unset and the next
    // call tries again.
    static const QString file = [] {
        const QString f = runPath(QStringLiteral("posts.db"));
        SqliteHandle db = sqliteOpen(f);
        // ORDERS holds the keys 1 to 1000, so each lookup of the maximum gives 1000. The single
        // NUMORA row gets rowid 1, which rawSqlitePost relies on.
        sqliteExec(db.get(),
                   "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
                   " PRIMARY KEY(TABLENAME));"
                   "INSERT INTO NUMORA VALUES('ORDERS','ORDERNO',0);"
                   "CREATE TABLE ORDERS(ORDERNO INTEGER PRIMARY KEY, CUSTNO INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                   " INSERT INTO ORDERS SELECT i, i % 17 FROM n");
        return f;
    }();
    return file;
}

void buildPgFixture() {
    static const bool built = [] {
        PgHandle conn = pgConnect();
        pgExec(conn.get(),
               "DROP TABLE IF EXISTS bench_posts; DROP TABLE IF EXISTS bench_orders;"
               "CREATE TABLE bench_orders(orderno INTEGER PRIMARY KEY, custno INTEGER);"
               "INSERT INTO bench_orders SELECT g, g % 17 FROM generate_series(1, 1000) g;"
               "CREATE TABLE bench_posts(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
               " PRIMARY KEY(TABLENAME));"
               "INSERT INTO bench_posts VALUES('BENCH_ORDERS','ORDERNO',0)");
        return true;
    }();
    (void)built;
}

// The same posts by hand: the largest value, the write and the read-back.
void rawSqlitePost(sqlite3* db) {
    // The order matters: the first statement yields the value that the second one stores.
    const char* statements[] = {
        "SELECT MAX(ORDERNO) FROM ORDERS",
        "UPDATE \"NUMORA\" SET \"TABLENAME\"=?1,\"FIELDNAME\"=?2,\"GEN\"=?3 WHERE rowid=1"
        " RETURNING rowid",
        "SELECT \"TABLENAME\",\"FIELDNAME\",\"GEN\" FROM \"NUMORA\" WHERE rowid=1",
    };
    sqlite3_int64 gen = 0;
    for (const char* sql : statements) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // Of the three statements only the UPDATE has three parameters, so only it gets values
        // bound.
        if (sqlite3_bind_parameter_count(stmt) == 3) {
            sqlite3_bind_text(stmt, 1, "ORDERS", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, "ORDERNO", -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 3, gen);
        }
        // Stepping until no row is left also completes the UPDATE. After the SELECT, gen is 1000 +
        // 1 = 1001, which the UPDATE binds. The later rows overwrite gen too (RETURNING gives
        // rowid 1, so gen becomes 2), but by then nothing more is bound from it.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            gen = sqlite3_column_int64(stmt, 0) + 1;
        sqlite3_finalize(stmt);
    }
}

void rawPgPost(PGconn* conn) {
    PgResult max(PQexec(conn, "SELECT MAX(ORDERNO) FROM BENCH_ORDERS"));
    if (PQresultStatus(max.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("postgres: ") + PQerrorMessage(conn));
    // libpq returns text, so "1000" is parsed and becomes "1001". The table must not be empty: MAX
    // would be NULL, read here as an empty string, and stoll would throw.
    const std::string gen = std::to_string(std::stoll(PQgetvalue(max.get(), 0, 0)) + 1);
    const char* values[] = {"BENCH_ORDERS", "ORDERNO", gen.c_str()};
    // $1 serves both as the new key and in the WHERE clause, so the row keeps its key.
    PgResult update(
        PQexecParams(conn,
                     "UPDATE \"bench_posts\" SET \"tablename\" = $1, \"fieldname\" = $2,"
                     " \"gen\" = $3 WHERE \"tablename\" = $1 RETURNING \"tablename\"",
                     3, nullptr, values, nullptr, nullptr, 0));
    // Uses the same array with a count of 1, so only the key is sent.
    PgResult fetch(PQexecParams(conn, "SELECT * FROM \"bench_posts\" WHERE \"tablename\" = $1", 1,
                                nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(fetch.get()) != PGRES_TUPLES_OK || PQntuples(fetch.get()) != 1)
        throw std::runtime_error(std::string("postgres: ") + PQerrorMessage(conn));
}

// Runs one path's posts as a block and then the other's, not in turns as comparePaths does, so
// that each path's growth in resident memory can be read by itself.
void BM_PostsInARow(benchmark::State& state) {
    const bool postgres = state.range(0) != 0;
    state.SetLabel("goal: the resident size does not grow");
    // Only the PostgreSQL variant needs a server; the SQLite one runs without it.
    if (postgres && !pgServer()) {
        state.SkipWithError("no PostgreSQL server: run tools/bench.sh, or set VORLANE_TEST_PG");
        return;
    }
    try {
        if (postgres)
            buildPgFixture();
        startEngine();
        TComponent owner;
        TTable table(&owner);
        table.SetDatabaseName(postgres ? QString::fromLatin1(kPgAlias) : memoryDatabase());
        table.SetTableName(postgres ? QStringLiteral("bench_posts") : QStringLiteral("NUMORA"));
        // The hook refers to owner, which is declared before the table and so is destroyed after
        // it.
        table.BeforePost = [&owner](TDataSet* ds) {
            GeneratorLookup::SetGeneratorValue(*ds, &owner);
        };
        table.Open();
        SqliteHandle sqlite;
        PgHandle pg;
        if (postgres)
            pg = pgConnect();
        else
            sqlite = sqliteOpen(memoryDatabase());

        // Both fixtures hold a single row, so the row that is current after Open is the one
        // rewritten each time.
        const auto post = [&] {
            table.Edit();
            table.Post();
        };
        const auto rawPost = [&] {
            if (postgres)
                rawPgPost(pg.get());
            else
                rawSqlitePost(sqlite.get());
        };
        for (int i = 0; i < kWarmUp; ++i) {
            post();
            rawPost();
        }
        // Field 2 is GEN. The orders never change, so however many posts were made the value stays
        // 1000 + 1 = 1001.
        if (table.Fields(2)->AsInteger() != 1001)
            throw std::runtime_error("the post stored a wrong generator value");

        long before = 0, after = 0, rawBefore = 0, rawAfter = 0;
        double program = 0, direct = 0;
        for (auto _ : state) {
            // The readings lie outside the timed part, so reading /proc adds nothing to the
            // reported time.
            before = residentBytes();
            state.SetIterationTime(timed(program, [&] {
                for (int i = 0; i < kPosts; ++i)
                    post();
            }));
            after = residentBytes();
            // Read afresh, so that what the dataset's posts left behind is not charged to the raw
            // path.
            rawBefore = residentBytes();
            timed(direct, [&] {
                for (int i = 0; i < kPosts; ++i)
                    rawPost();
            });
            rawAfter = residentBytes();
        }
        state.counters["rss_before_MB"] = double(before) / kMB;
        state.counters["rss_after_MB"] = double(after) / kMB;
        // The difference is signed: a resident size that shrank shows as a negative growth.
        state.counters["growth_KB"] = double(after - before) / 1024.0;
        state.counters["raw_growth_KB"] = double(rawAfter - rawBefore) / 1024.0;
        state.counters["ratio"] = program / direct;
        table.Close();
        Session::StopEngine();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
// One iteration is enough, as it already holds 10,000 posts; the memory variables keep only the
// last iteration's readings.
BENCHMARK(BM_PostsInARow)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
