#pragma once

#include "support/PgServer.h"
#include "support/TempDir.h"

#include <QString>
#include <QStringList>

// A PostgreSQL server of the test's own, made by the project's test-server
// script in a temporary folder, so that a test may stop and start it without
// disturbing the tests that share the run's server. Stopped and removed with
// the object.
class OwnPgServer {
public:
    OwnPgServer();
    ~OwnPgServer();
    OwnPgServer(const OwnPgServer&) = delete;
    OwnPgServer& operator=(const OwnPgServer&) = delete;

    // Empty while the server is usable; otherwise what went wrong.
    const QString& error() const { return m_error; }
    const PgServer& server() const { return m_server; }
    // The cluster's folder: its data and its log.
    QString clusterDir() const;

    // pg_ctl as the server's owner; false, with its output in error(), on failure.
    bool stop();
    bool start();

private:
    bool run(const QString& program, const QStringList& arguments);
    bool pgCtl(const QStringList& arguments);

    TempDir m_dir;  // the script's record of the server, password included
    PgServer m_server;
    QString m_error;
    bool m_made = false;
};

// Skips a test whose own server cannot be made, except on CI, where that is a failure.
#define VORLANE_REQUIRE_OWN_PG(own)                                                           \
    do {                                                                                      \
        if (!(own).error().isEmpty()) {                                                       \
            if (std::getenv("CI"))                                                            \
                FAIL() << "no PostgreSQL server of its own: " << (own).error().toStdString(); \
            else                                                                              \
                GTEST_SKIP() << "no PostgreSQL server of its own: "                           \
                             << (own).error().toStdString();                                  \
        }                                                                                     \
    } while (false)
