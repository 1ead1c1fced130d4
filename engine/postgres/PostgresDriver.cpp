#include "PostgresDriver.h"

#include "PgHandles.h"
#include "PgWait.h"
#include "PostgresConnection.h"
#include "engine/EngineError.h"

#include <QSet>
#include <QtGlobal>

namespace engine::pg {

namespace {

// Bounds a user would expect of a desktop tool: long enough for a slow
// network or a busy server, short enough that a dead one does not freeze it.
constexpr int kDefaultConnectSeconds = 10;
constexpr int kDefaultStatementSeconds = 30;
// The bound on one statement is ours, not libpq's: it never goes to the server.
const QString kStatementTimeoutKey = QStringLiteral("statement_timeout");
const QString kConnectTimeoutKey = QStringLiteral("connect_timeout");
const QString kOptionsKey = QStringLiteral("options");

// TCP keepalives find a peer that vanished while the session sat idle.
const std::pair<const char*, const char*> kKeepalives[] = {
    {"keepalives", "1"},
    {"keepalives_idle", "60"},
    {"keepalives_interval", "10"},
    {"keepalives_count", "6"},
};

// Session settings the driver's reading of values relies on (ISO dates,
// plain money). As start-up options they are also what RESET ALL and
// DISCARD ALL return to.
const char* const kSessionOptions = "-c DateStyle=ISO -c lc_monetary=C";

void ignoreNotice(void*, const char*) {}

// The connection keywords this libpq knows; anything else in an alias
// (DRIVER, PATH, ...) is not for it.
QSet<QString> libpqKeywords() {
    QSet<QString> keywords;
    PQconninfoOption* options = PQconndefaults();
    if (!options)
        throw EngineError(0, QStringLiteral("out of memory"));
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        keywords.insert(QString::fromLatin1(o->keyword));
    PQconninfoFree(options);
    return keywords;
}

// A bound in whole seconds from the alias, or the default where it gives none.
// Zero, which libpq takes as "wait forever", is refused with the rest.
int secondsOf(const ConnectRequest& request, const QString& key, int fallback) {
    const QString value = request.params.value(key).trimmed();
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    const int seconds = value.toInt(&ok);
    if (!ok || seconds <= 0)
        throw EngineError(0, QStringLiteral("Database %1: %2 must be a whole number of seconds "
                                            "above 0, not \"%3\"")
                                 .arg(request.databaseName, key.toUpper(), value));
    return seconds;
}

// The alias's own options, with the driver's after them: a later setting of
// the same name wins, so the alias cannot undo them. A final lone backslash
// would escape the blank between the two and run them together.
QByteArray sessionOptions(const ConnectRequest& request) {
    const QString own = request.params.value(kOptionsKey).trimmed();
    qsizetype backslashes = 0;
    while (backslashes < own.size() && own[own.size() - 1 - backslashes] == u'\\')
        ++backslashes;
    if (backslashes % 2 != 0)
        throw EngineError(0, QStringLiteral("Database %1: OPTIONS must not end in a backslash")
                                 .arg(request.databaseName));
    return own.isEmpty() ? QByteArray(kSessionOptions)
                         : own.toUtf8() + ' ' + QByteArray(kSessionOptions);
}

}  // namespace

std::unique_ptr<Connection> PostgresDriver::connect(const ConnectRequest& request) {
    static const QSet<QString> known = libpqKeywords();
    // The login gives user and password; the session's encoding and options are ours.
    static const QSet<QString> reserved = {QStringLiteral("user"), QStringLiteral("password"),
                                           QStringLiteral("client_encoding"), kOptionsKey};
    const int connectSeconds = secondsOf(request, kConnectTimeoutKey, kDefaultConnectSeconds);
    const int statementSeconds = secondsOf(request, kStatementTimeoutKey, kDefaultStatementSeconds);

    std::vector<QByteArray> keys, values;
    const auto add = [&](const QByteArray& key, const QByteArray& value) {
        keys.push_back(key);
        values.push_back(value);
    };
    for (auto it = request.params.cbegin(); it != request.params.cend(); ++it) {
        if (!known.contains(it.key()) || reserved.contains(it.key()))
            continue;
        add(it.key().toUtf8(), it.value().toUtf8());
    }
    for (const auto& [key, value] : kKeepalives)
        if (!request.params.contains(QString::fromLatin1(key)))
            add(key, value);
    if (!request.user.isEmpty())
        add("user", request.user.toUtf8());
    // An empty password leaves it to libpq's password file.
    if (!request.password.isEmpty())
        add("password", request.password.toUtf8());
    add("client_encoding", "UTF8");
    add(kOptionsKey.toUtf8(), sessionOptions(request));

    std::vector<const char*> k, v;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    // expand_dbname = 0: a dbname is a name, never a connection string that
    // could bring settings of its own. Connecting step by step bounds every
    // phase, log-in included, by one deadline: libpq's own connect_timeout
    // would not cover a server that accepts the connection and then says nothing.
    ConnPtr conn(PQconnectStartParams(k.data(), v.data(), 0));
    for (QByteArray& value : values)
        value.fill('\0');
    if (!conn)
        throw EngineError(0, QStringLiteral("out of memory"));
    PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(connectSeconds);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(conn.get()) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
        if (polling == PGRES_POLLING_READING || polling == PGRES_POLLING_WRITING)
            if (!waitForSocket(conn.get(), polling == PGRES_POLLING_WRITING, deadline))
                throw EngineError(kNoAnswer, noAnswerText(connectSeconds));
        polling = PQconnectPoll(conn.get());
    }
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw EngineError(0, QString::fromUtf8(PQerrorMessage(conn.get())));
    return std::make_unique<PostgresConnection>(std::move(conn), statementSeconds);
}

}  // namespace engine::pg

extern "C" Q_DECL_EXPORT engine::Driver* vorlane_driver_create() {
    return new engine::pg::PostgresDriver;
}
