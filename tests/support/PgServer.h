#pragma once

#include <gtest/gtest.h>
#include <QString>

#include <cstdlib>

// The throw-away PostgreSQL server that the test command starts (see
// tests/pg/pg-server.sh), as described by the file VORLANE_TEST_PG names.
// Every test shares its database: use table or schema names of your own.
struct PgServer {
    QString host;
    int port = 0;
    QString dbname;
    QString user;
    QString password;
    QString datadir;  // for pg_ctl, run as the server's owner
    QString bindir;

    // Null when no server was started for this run.
    static const PgServer* get();

    // An alias-file section naming this server; like every alias, without the
    // password, which a test hands over through its login step.
    QString aliasSection(const QString& alias) const;

    // Runs SQL (one or several statements) as the test role, for fixtures.
    // Throws std::runtime_error with the server's message on failure.
    void exec(const QString& sql) const;
};

// Skips a test that needs the server when none is running, except on CI, where
// a missing server is a failure.
#define VORLANE_REQUIRE_PG()                                                              \
    do {                                                                                  \
        if (!PgServer::get()) {                                                           \
            if (std::getenv("CI"))                                                        \
                FAIL() << "no PostgreSQL test server (VORLANE_TEST_PG) on CI";            \
            else                                                                          \
                GTEST_SKIP() << "no PostgreSQL test server (VORLANE_TEST_PG not usable)"; \
        }                                                                                 \
    } while (false)
