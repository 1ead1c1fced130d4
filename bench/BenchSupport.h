#pragma once

// What every benchmark shares: the run's temporary folder, the engine set up
// on an alias file of the run's own, the PostgreSQL server of the run, and
// resident-memory readings. Fixtures are built once per run and kept in the
// folder until the process ends.

#include "support/PgServer.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bench {

// The run's folder, made at the first call and removed at exit.
QString runPath(const QString& name);

// Statements run on an SQLite handle; throws std::runtime_error with SQLite's text.
void sqliteExec(sqlite3* db, const char* sql);
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
SqliteHandle sqliteOpen(const QString& file);

// The PostgreSQL server named by VORLANE_TEST_PG (tools/bench.sh starts one).
inline const PgServer* pgServer() {
    return PgServer::get();
}
constexpr const char* kPgAlias = "benchpg";

struct PgCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgHandle = std::unique_ptr<PGconn, PgCloser>;
struct PgResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultCloser>;
// A raw libpq session with the run's server; throws std::runtime_error.
PgHandle pgConnect();
// Runs statements that return no rows; throws std::runtime_error.
void pgExec(PGconn* conn, const char* sql);

// Starts the engine afresh on the run's alias file (the PostgreSQL alias
// included when there is a server) with the main edition; the login step is
// answered with the server's user and password.
void startEngine();

}  // namespace bench

class TDataSet;

namespace bench {

// Makes the row whose first field (without trailing blanks) is `name` the
// current one; throws std::runtime_error when there is none.
void moveToRow(TDataSet& table, const QString& name);

// Runs one post, untimed, and reports how many statements it sent to the
// database as the counter "statements_per_post".
void reportStatementsPerPost(benchmark::State& state, const std::function<void()>& post);

// Resident memory of the process, in bytes.
long residentBytes();
// The peak resident memory above the level just before `work`, in bytes.
// Free heap is handed back first, so that earlier frees do not hide growth.
long peakAbove(const std::function<void()>& work);

inline double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs `f`, adds its time to `total` and returns it.
template <typename F>
double timed(double& total, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = seconds(std::chrono::steady_clock::now() - start);
    total += s;
    return s;
}

// The benchmark loop of a comparison: each iteration runs the program's path
// and the raw path once, taking turns at going first so that neither always
// follows the other's write; `between`, untimed, runs after each iteration.
// The reported time is the program's; the counters give both paths' mean
// times and their ratio.
template <typename Program, typename Raw, typename Between = void (*)()>
void comparePaths(
    benchmark::State& state, Program&& program, Raw&& raw, Between&& between = [] {}) {
    double programTotal = 0, rawTotal = 0;
    bool programFirst = true;
    for (auto _ : state) {
        double s = 0;
        if (programFirst) {
            s = timed(programTotal, program);
            timed(rawTotal, raw);
        } else {
            timed(rawTotal, raw);
            s = timed(programTotal, program);
        }
        programFirst = !programFirst;
        state.SetIterationTime(s);
        between();
    }
    const double n = double(state.iterations());
    state.counters["program_us"] = programTotal / n * 1e6;
    state.counters["raw_us"] = rawTotal / n * 1e6;
    state.counters["ratio"] = programTotal / rawTotal;
}

inline constexpr double kMB = 1024.0 * 1024.0;

}  // namespace bench
