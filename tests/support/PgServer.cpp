/*
 * Reads the test server's connection details from an INI file once per process and runs fixture
 * SQL on that server through libpq. get() hands out the cached result of load(), where an
 * unreadable or incomplete file gives null instead of an error. exec() connects anew on each call,
 * so session state such as a temporary table does not last to the next call.
 */
#include "PgServer.h"

#include <libpq-fe.h>
#include <QFileInfo>
#include <QSettings>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

std::optional<PgServer> load() {
    const QString file = qEnvironmentVariable("VORLANE_TEST_PG");
    if (file.isEmpty() || !QFileInfo(file).isReadable())
        return std::nullopt;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("server"));
    PgServer server;
    server.host = ini.value(QStringLiteral("host")).toString();
    server.port = ini.value(QStringLiteral("port")).toInt();
    server.dbname = ini.value(QStringLiteral("dbname")).toString();
    server.user = ini.value(QStringLiteral("user")).toString();
    server.password = ini.value(QStringLiteral("password")).toString();
    server.datadir = ini.value(QStringLiteral("datadir")).toString();
    server.bindir = ini.value(QStringLiteral("bindir")).toString();
    // An absent or non-numeric port reads as 0 and so counts as missing.
    if (server.host.isEmpty() || server.port == 0 || server.user.isEmpty())
        return std::nullopt;
    return server;
}

void ignoreNotice(void*, const char*) {}

struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};

}  // namespace

const PgServer* PgServer::get() {
    // A null result is cached as well, so setting the variable later has no effect.
    static const std::optional<PgServer> server = load();
    return server ? &*server : nullptr;
}

QString PgServer::aliasSection(const QString& alias) const {
    // One arg() call with all values replaces them in a single pass, so a "%2" inside a value
    // stays as it is.
    return QStringLiteral("[%1]\nDRIVER=POSTGRES\nhost=%2\nport=%3\ndbname=%4\nuser=%5\n")
        .arg(alias, host, QString::number(port), dbname, user);
}

void PgServer::exec(const QString& sql) const {
    // These arrays own the text that values[] points to, so they must outlive the connect call.
    const QByteArray h = host.toUtf8(), p = QByteArray::number(port), d = dbname.toUtf8(),
                     u = user.toUtf8(), w = password.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {h.constData(), p.constData(), d.constData(),
                            u.constData(), w.constData(), nullptr};
    std::unique_ptr<PGconn, ConnCloser> conn(PQconnectdbParams(keys, values, 0));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("test server: ") + PQerrorMessage(conn.get()));
    PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
    // Several statements in one PQexec() share a transaction unless they contain their own
    // transaction commands, and only the last result comes back.
    std::unique_ptr<PGresult, ResultClearer> result(PQexec(conn.get(), sql.toUtf8().constData()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test server: " + sql.toStdString() + ": " +
                                 PQerrorMessage(conn.get()));
}
