/*
 * Holds the set-up and measuring the benchmarks share, and the process's main(). startEngine()
 * writes an alias file into the run's temporary folder and restarts the engine on it, with a
 * dialog object that answers the login from pgServer(). The SQLite and libpq helpers hand out
 * owning handles and turn error codes into std::runtime_error. main() runs the benchmarks while a
 * QApplication exists, then stops the engine before it takes the dialogs away.
 */
#include "BenchSupport.h"
#include "support/Headless.h"

#include "classlib/Dialogs.h"
#include "classlib/Edition.h"
#include "classlib/Session.h"
#include "classlib/TDataSet.h"
#include "engine/Engine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace {

QTemporaryDir& runDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vorlane-bench.XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    return dir;
}

// Answers the login step with the server's role; the benchmarks show no boxes.
class BenchDialogs : public DialogSeam {
public:
    int MessageBox(QWidget*, const QString&, const QString&, int) override { return IDCANCEL; }
    bool Login(const QString&, QString& user, QString& password) override {
        const PgServer* server = pgServer();
        if (!server)
            return false;
        user = server->user;
        password = server->password;
        return true;
    }
};

// Reads one "Name:   123 kB" line of /proc/self/status.
long statusKB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the key match a whole name. strtol skips the blanks and stops at the unit,
    // so "VmRSS:   123 kB" gives 123; a missing key gives 0.
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// Replaces libpq's default, which prints notices to stderr, for example when DROP TABLE IF EXISTS
// finds no table.
void ignoreNotice(void*, const char*) {}

}  // namespace

QString runPath(const QString& name) {
    return runDir().filePath(name);
}

void sqliteExec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before sqlite3_free releases SQLite's buffer, since the exception needs the text.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

SqliteHandle sqliteOpen(const QString& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the check, because a failed open usually still yields a handle that must be
    // closed.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errstr(rc));
    return db;
}

PgHandle pgConnect() {
    const PgServer* server = pgServer();
    if (!server)
        throw std::runtime_error("no PostgreSQL server (VORLANE_TEST_PG)");
    // Named variables keep the UTF-8 bytes alive while values[] points into them.
    const QByteArray h = server->host.toUtf8(), p = QByteArray::number(server->port),
                     d = server->dbname.toUtf8(), u = server->user.toUtf8(),
                     w = server->password.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding", nullptr};
    const char* values[] = {h.constData(), p.constData(), d.constData(), u.constData(),
                            w.constData(), "UTF8",        nullptr};
    PgHandle conn(PQconnectdbParams(keys, values, 0));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("postgres: ") + PQerrorMessage(conn.get()));
    PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
    return conn;
}

void pgExec(PGconn* conn, const char* sql) {
    // For several statements PQexec returns the last result, or that of the first one to fail,
    // which ends the run.
    PgResult result(PQexec(conn, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("postgres: ") + PQerrorMessage(conn));
}

void startEngine() {
    // Static, because the pointer given to SetDialogs must outlive this call.
    static BenchDialogs dialogs;
    SetDialogs(&dialogs);
    Session::StopEngine();
    QString text;
    // Without a server the file is written empty. One arg() call fills all five places, so a "%2"
    // inside a value stays text. The password is left out; Login() supplies it.
    if (const PgServer* server = pgServer())
        text = QStringLiteral("[%1]\nDRIVER=POSTGRES\nhost=%2\nport=%3\ndbname=%4\nuser=%5\n")
                   .arg(QString::fromLatin1(kPgAlias), server->host, QString::number(server->port),
                        server->dbname, server->user);
    const QString file = runPath(QStringLiteral("aliases.ini"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write the alias file");
    out.close();
    qputenv("VORLANE_ALIASES", QFile::encodeName(file));
    Edition::setCurrent(Edition::vorlane32());
    Session::StartEngine();
}

void reportStatementsPerPost(benchmark::State& state, const std::function<void()>& post) {
    const quint64 before = engine::Engine::instance().statementCount();
    post();
    state.counters["statements_per_post"] =
        double(engine::Engine::instance().statementCount() - before);
}

void moveToRow(TDataSet& table, const QString& name) {
    for (int row = 0; row < table.RecordCount(); ++row) {
        table.MoveTo(row);
        if (table.Fields(0)->AsString().trimmed() == name)
            return;
    }
    throw std::runtime_error("no row " + name.toStdString());
}

long residentBytes() {
    return statusKB("VmRSS") * 1024;
}

long peakAbove(const std::function<void()>& work) {
    malloc_trim(0);
    // Writing 5 resets the peak (VmHWM) to the resident size now.
    {
        // The block closes the stream, so the 5 reaches the kernel before the base is read.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long base = residentBytes();
    work();
    // With a base of 100 MB and a peak of 130 MB this gives 30 MB, even if work() has freed it all
    // again.
    return statusKB("VmHWM") * 1024 - base;
}

}  // namespace bench

int main(int argc, char** argv) {
    prepareHeadless();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark that fails midway skips its own StopEngine(), so the engine may still be running
    // here.
    Session::StopEngine();
    SetDialogs(nullptr);
    return 0;
}
