#pragma once

#include "classlib/Edition.h"
#include "classlib/Exceptions.h"
#include "classlib/Session.h"
#include "support/PgServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <ostream>
#include <string>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// A fresh engine for every test, with an alias file of the test's own (the
// PostgreSQL test server's alias when there is one), the main edition, and
// SQLite databases in a temporary folder.
class DataTest : public ::testing::Test {
protected:
    static constexpr const char* kPgAlias = "pgtest";

    void SetUp() override {
        Session::StopEngine();
        ASSERT_TRUE(m_dir.isValid());
        const PgServer* pg = PgServer::get();
        const QString aliases =
            writeAliasFile(m_dir.path(QStringLiteral("aliases.ini")),
                           pg ? pg->aliasSection(QString::fromLatin1(kPgAlias)) : QString());
        qputenv("VORLANE_ALIASES", aliases.toUtf8());
        Edition::setCurrent(Edition::vorlane32());
        db = m_dir.path(QStringLiteral("data.db"));
    }

    void TearDown() override {
        Session::StopEngine();
        Edition::setCurrent(Edition::vorlane32());
    }

    QString path(const QString& name) const { return m_dir.path(name); }

    // Runs statements on an SQLite file through SQLite itself, creating it.
    static void sql(const QString& file, const QString& statements) {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &handle), SQLITE_OK);
        char* error = nullptr;
        const int rc =
            sqlite3_exec(handle, statements.toUtf8().constData(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(handle);
        ASSERT_EQ(rc, SQLITE_OK) << message << " in " << statements.toStdString();
    }

    // The first column of the first row, as text ("NULL" for NULL, "" for no row).
    static QString scalar(const QString& file, const QString& query) {
        sqlite3* handle = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        QString result;
        if (sqlite3_prepare_v2(handle, query.toUtf8().constData(), -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            result = text ? QString::fromUtf8(reinterpret_cast<const char*>(text))
                          : QStringLiteral("NULL");
        }
        sqlite3_finalize(stmt);
        sqlite3_close(handle);
        return result;
    }

    QString db;  // data.db in the test's folder; not created until a test makes it

private:
    TempDir m_dir;
};

// Runs `f` and checks that it throws an Exception of class `className` with
// exactly `message`.
inline ::testing::AssertionResult throwsWith(const std::function<void()>& f, const char* className,
                                             const QString& message) {
    try {
        f();
    } catch (const Exception& e) {
        if (e.ClassName() != std::string(className) || e.Message() != message)
            return ::testing::AssertionFailure()
                   << e.ClassName() << " \"" << e.Message().toStdString() << "\", expected "
                   << className << " \"" << message.toStdString() << "\"";
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "non-platform exception: " << e.what();
    }
    return ::testing::AssertionFailure()
           << "nothing thrown, expected " << className << " \"" << message.toStdString() << "\"";
}
