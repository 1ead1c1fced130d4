// A NUMORA row posted through the dataset on the PostgreSQL server over
// 127.0.0.1, its generator value looked up in a table of a million rows,
// against the same statements sent by hand through libpq.

#include "BenchSupport.h"

#include "classlib/Session.h"
#include "classlib/TTable.h"
#include "forms/GeneratorLookup.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

// bench_numora and bench_big(k, v) with a million rows; k has an index, v none.
void buildPgFixture() {
    static const bool built = [] {
        PgHandle conn = pgConnect();
        // The factor scatters v over the table, so its maximum is not simply in the last row: g =
        // 127 gives 1005713 % 1000003 = 5710. The bigint cast is needed because 1000000 * 7919
        // does not fit in 32 bits.
        pgExec(conn.get(),
               "DROP TABLE IF EXISTS bench_numora; DROP TABLE IF EXISTS bench_big;"
               "CREATE TABLE bench_big(k INTEGER, v INTEGER);"
               "INSERT INTO bench_big SELECT g, (g * 7919::bigint) % 1000003"
               " FROM generate_series(1, 1000000) g;"
               "CREATE INDEX bench_big_k ON bench_big(k);"
               "ANALYZE bench_big;"
               "CREATE TABLE bench_numora(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
               " PRIMARY KEY(TABLENAME));"
               "INSERT INTO bench_numora VALUES('BENCH_BIG','K',0),('BENCH_BIG.SCAN','V',0)");
        return true;
    }();
    (void)built;
}

// Sends one statement with its parameters as text and leaves their types to the server. The
// pointers in params need to stay valid only until the call returns. Any status other than the
// expected one throws.
PgResult run(PGconn* conn, const std::string& sql, const std::vector<const char*>& params,
             ExecStatusType expected) {
    PgResult result(PQexecParams(conn, sql.c_str(), int(params.size()), nullptr, params.data(),
                                 nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != expected)
        throw std::runtime_error(std::string("postgres: ") + PQerrorMessage(conn));
    return result;
}

// The row as text in column order: table name, field name, generator value.
struct RawRow {
    std::vector<std::string> values;
};

// What the program's post sends, by hand: the largest value, then the write
// with its values as parameters, which finds the row by its key as read and
// returns the row as stored.
RawRow rawPost(PGconn* conn, const std::string& read, std::string typed, const std::string& field) {
    for (char& c : typed)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    const std::string table = typed.substr(0, typed.find('.'));
    std::string gen;
    {
        const PgResult max =
            run(conn, "SELECT MAX(" + field + ") FROM " + table, {}, PGRES_TUPLES_OK);
        gen = std::to_string(std::stoll(PQgetvalue(max.get(), 0, 0)) + 1);
    }
    const PgResult update =
        run(conn,
            "UPDATE \"bench_numora\" AS vorlane_row SET \"tablename\" = $1, \"fieldname\" = $2,"
            " \"gen\" = $3 WHERE \"tablename\" = $4 RETURNING \"tablename\", *",
            {typed.c_str(), field.c_str(), gen.c_str(), read.c_str()}, PGRES_TUPLES_OK);
    if (PQntuples(update.get()) != 1)
        throw std::runtime_error("the row is gone");
    RawRow row;
    for (int c = 1; c < PQnfields(update.get()); ++c)
        row.values.emplace_back(PQgetvalue(update.get(), 0, c),
                                std::size_t(PQgetlength(update.get(), 0, c)));
    return row;
}

void BM_PostPostgres(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    state.SetLabel("goal ratio <= 1.10");
    if (!pgServer()) {
        state.SkipWithError("no PostgreSQL server: run tools/bench.sh, or set VORLANE_TEST_PG");
        return;
    }
    try {
        buildPgFixture();
        const std::string name = indexed ? "BENCH_BIG" : "BENCH_BIG.SCAN";
        const std::string field = indexed ? "K" : "V";
        startEngine();
        TComponent owner;
        TTable table(&owner);
        table.SetDatabaseName(QString::fromLatin1(kPgAlias));
        table.SetTableName(QStringLiteral("bench_numora"));
        table.BeforePost = [&owner](TDataSet* ds) {
            GeneratorLookup::SetGeneratorValue(*ds, &owner);
        };
        table.Open();
        moveToRow(table, QString::fromStdString(name));
        PgHandle raw = pgConnect();

        reportStatementsPerPost(state, [&] {
            table.Edit();
            table.Post();
        });
        // The raw path posts the row as the write returned it, as the dataset does.
        RawRow row = rawPost(raw.get(), name, name, field);
        if (QString::number(table.Fields(2)->AsInteger()).toStdString() != row.values.at(2))
            throw std::runtime_error("the two paths stored different values");

        comparePaths(
            state,
            [&] {
                table.Edit();
                table.Post();
            },
            [&] { row = rawPost(raw.get(), row.values.at(0), row.values.at(0), field); });
        table.Close();
        Session::StopEngine();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_PostPostgres)
    ->ArgName("indexed")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
