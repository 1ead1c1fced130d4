#include "PostgresDriver.h"

#include "PgHandles.h"
#include "PostgresConnection.h"
#include "engine/EngineError.h"

#include <QSet>
#include <QtGlobal>

namespace engine::pg {

namespace {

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

}  // namespace

std::unique_ptr<Connection> PostgresDriver::connect(const ConnectRequest& request) {
    static const QSet<QString> known = libpqKeywords();
    // The login gives user and password; the session's encoding is ours.
    static const QSet<QString> reserved = {QStringLiteral("user"), QStringLiteral("password"),
                                           QStringLiteral("client_encoding")};
    std::vector<QByteArray> keys, values;
    for (auto it = request.params.cbegin(); it != request.params.cend(); ++it) {
        if (!known.contains(it.key()) || reserved.contains(it.key()))
            continue;
        keys.push_back(it.key().toUtf8());
        values.push_back(it.value().toUtf8());
    }
    if (!request.user.isEmpty()) {
        keys.push_back("user");
        values.push_back(request.user.toUtf8());
    }
    // An empty password leaves it to libpq's password file.
    if (!request.password.isEmpty()) {
        keys.push_back("password");
        values.push_back(request.password.toUtf8());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");

    std::vector<const char*> k, v;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    // expand_dbname = 0: a dbname is a name, never a connection string that
    // could bring settings of its own.
    ConnPtr conn(PQconnectdbParams(k.data(), v.data(), 0));
    for (QByteArray& value : values)
        value.fill('\0');
    if (!conn)
        throw EngineError(0, QStringLiteral("out of memory"));
    PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw EngineError(0, QString::fromUtf8(PQerrorMessage(conn.get())));

    // Values are read in ISO dates and plain money, whatever the server's defaults.
    ResultPtr setup(PQexec(conn.get(),
                           "SET DateStyle = ISO; SET lc_monetary = 'C'; "
                           "SHOW transaction_read_only"));
    if (PQresultStatus(setup.get()) != PGRES_TUPLES_OK)
        throw EngineError(0, QString::fromUtf8(PQerrorMessage(conn.get())));
    const bool readOnly = QByteArray(PQgetvalue(setup.get(), 0, 0)) == "on";
    setup.reset();
    return std::make_unique<PostgresConnection>(std::move(conn), readOnly);
}

}  // namespace engine::pg

extern "C" Q_DECL_EXPORT engine::Driver* vorlane_driver_create() {
    return new engine::pg::PostgresDriver;
}
