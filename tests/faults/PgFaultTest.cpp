#include "OwnPgServer.h"
#include "classlib/DataFixture.h"
#include "classlib/TQuery.h"
#include "classlib/TTable.h"
#include "engine/Engine.h"
#include "forms/GeneratorLookup.h"
#include "support/ScriptedDialogs.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kAlias = "pgown";

// The generator table on a server of the test's own, under an alias of the
// test's alias file; BeforePost bound the way the main window binds it.
class PgFaults : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        own = std::make_unique<OwnPgServer>();
        VORLANE_REQUIRE_OWN_PG(*own);
        // Small bounds keep the tests of a server that does not answer short.
        qputenv("VORLANE_ALIASES",
                writeAliasFile(path(QStringLiteral("aliases.ini")),
                               own->server().aliasSection(QString::fromLatin1(kAlias)) +
                                   QStringLiteral("connect_timeout=2\nSTATEMENT_TIMEOUT=2\n"))
                    .toUtf8());
        own->server().exec(QStringLiteral(
            "CREATE TABLE numora(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
            " PRIMARY KEY(TABLENAME));"
            "CREATE TABLE orders(orderno INTEGER); INSERT INTO orders VALUES(5011)"));
        table.SetDatabaseName(QString::fromLatin1(kAlias));
        table.SetTableName(QStringLiteral("numora"));
        table.BeforePost = [this](TDataSet* ds) {
            GeneratorLookup::SetGeneratorValue(*ds, &owner);
        };
    }
    void TearDown() override {
        table.Close();
        DataTest::TearDown();  // closes every connection before the server goes
        own.reset();
    }

    // Leaves GEN unset for the lookup to fill during Post. The table name goes in as "orders" and
    // is expected back as "ORDERS", while the field name keeps its case.
    void appendRow() {
        table.Append();
        table.Fields(0)->SetAsString(QStringLiteral("orders"));
        table.Fields(1)->SetAsString(QStringLiteral("orderno"));
    }

    std::unique_ptr<OwnPgServer> own;
    ScriptedDialogs dialogs;
    // Declared before the table, so it exists when the table takes it as owner and is destroyed
    // after it.
    TComponent owner;
    TTable table{&owner};
};

TEST_F(PgFaults, StoppedServerFailsThePostKeepsTheRowAndABrokenConnectionIsMadeAnew) {
    const PgServer& server = own->server();
    dialogs.answerLogin(server.user, server.password);
    table.Open();
    appendRow();

    ASSERT_TRUE(own->stop()) << own->error().toStdString();
    // The post finds the connection broken and tries a new one, which the
    // stopped server refuses.
    dialogs.answerLogin(server.user, server.password);
    try {
        table.Post();
        ADD_FAILURE() << "a post to a stopped server succeeded";
    } catch (const EDBEngineError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
        EXPECT_FALSE(e.Errors().empty());
    }
    // The failed post leaves the table inserting, with the typed values still in the row. GEN is
    // null because the lookup could not read orders.
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("ORDERS"));
    EXPECT_EQ(table.Fields(1)->AsString(), QStringLiteral("orderno"));
    EXPECT_TRUE(table.Fields(2)->IsNull());

    ASSERT_TRUE(own->start()) << own->error().toStdString();
    // Opening again makes a new connection, with a new login, in place of the broken one.
    dialogs.answerLogin(server.user, server.password);
    table.Close();
    ASSERT_NO_THROW(table.Open());
    // One login each for the first open, the failed post and the reopening.
    EXPECT_EQ(dialogs.logins().size(), 3u);
    EXPECT_EQ(dialogs.pendingLogins(), 0);
    EXPECT_TRUE(Session::Connection(QString::fromLatin1(kAlias)).connection().alive());
    // The unposted row went with Close, so this count comes from what the server stored.
    EXPECT_EQ(table.RecordCount(), 0) << "the failed post wrote a row";

    appendRow();
    ASSERT_NO_THROW(table.Post());
    EXPECT_EQ(table.Fields(2)->AsInteger(), 5012);
    // No login answer is queued here: the reopening has to use the connection that is already
    // there.
    table.Close();
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(dialogs.logins().size(), 3u) << "a live connection was made again";
}

// Holds a process stopped with SIGSTOP and always resumes it: when the object
// goes, and at the latest after a generous guard, so that a test whose call
// never returns still ends (and fails) instead of hanging the run.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid) : m_pid(pid) {
        m_stopped = pid > 0 && ::kill(pid, SIGSTOP) == 0;
        m_guard = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_done; });
            resumeLocked();
        });
    }
    ~StoppedProcess() { resume(); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    bool stopped() const { return m_stopped; }
    void resume() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            resumeLocked();
        }
        m_wake.notify_all();
        if (m_guard.joinable())
            m_guard.join();
    }

private:
    void resumeLocked() {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }

    pid_t m_pid;
    bool m_stopped = false;
    bool m_done = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_guard;
};

// The postmaster's process id, from the first line of its pid file.
pid_t postmasterPid(const OwnPgServer& server) {
    QFile file(server.server().datadir + QStringLiteral("/postmaster.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(file.readLine().trimmed().toLong());
}

// `call` ends, and with the engine's error that the server did not answer in time.
void expectNoAnswer(const std::function<void()>& call, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << " succeeded against a server that does not answer";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("The database server did not answer within 2 seconds"));
        EXPECT_FALSE(e.Errors().empty());
    }
}

// The process id of the server process that serves the test alias's session.
pid_t backendPid(TComponent* owner) {
    TQuery pidQuery(owner);
    pidQuery.SetDatabaseName(QString::fromLatin1(kAlias));
    pidQuery.SQL() << QStringLiteral("SELECT pg_backend_pid()");
    pidQuery.Open();
    return pid_t(pidQuery.Fields(0)->AsInteger());
}

TEST_F(PgFaults, AStoppedPostmasterEndsAnOpenWithATimeOut) {
    const PgServer& server = own->server();
    {
        StoppedProcess postmaster(postmasterPid(*own));
        ASSERT_TRUE(postmaster.stopped());
        dialogs.answerLogin(server.user, server.password);
        expectNoAnswer([&] { table.Open(); }, "an open");
        EXPECT_FALSE(table.Active());
        EXPECT_FALSE(engine::Engine::instance().connected(QString::fromLatin1(kAlias)));
    }
    dialogs.answerLogin(server.user, server.password);
    ASSERT_NO_THROW(table.Open());
    EXPECT_EQ(dialogs.logins().size(), 2u);
}

TEST_F(PgFaults, AStoppedBackendFailsThePostInTimeKeepsTheRowAndTheNextOpenConnectsAnew) {
    const PgServer& server = own->server();
    dialogs.answerLogin(server.user, server.password);
    table.Open();
    const pid_t backend = backendPid(&owner);
    appendRow();
    {
        StoppedProcess stopped(backend);
        ASSERT_TRUE(stopped.stopped());
        expectNoAnswer([&] { table.Post(); }, "a post");
        EXPECT_EQ(table.State(), TDataSetState::dsInsert);
        EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("ORDERS"));
        EXPECT_EQ(table.Fields(1)->AsString(), QStringLiteral("orderno"));
        EXPECT_TRUE(table.Fields(2)->IsNull());
    }

    // The abandoned session is not used again: the kept row posts on a new
    // connection with a new login.
    dialogs.answerLogin(server.user, server.password);
    ASSERT_NO_THROW(table.Post());
    EXPECT_EQ(dialogs.logins().size(), 2u);
    EXPECT_EQ(dialogs.pendingLogins(), 0);
    EXPECT_EQ(table.Fields(2)->AsInteger(), 5012);
    table.Close();
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(dialogs.logins().size(), 2u);
}

TEST_F(PgFaults, AStoppedBackendEndsATableOpenInTime) {
    const PgServer& server = own->server();
    dialogs.answerLogin(server.user, server.password);
    const pid_t backend = backendPid(&owner);
    {
        StoppedProcess stopped(backend);
        ASSERT_TRUE(stopped.stopped());
        expectNoAnswer([&] { table.Open(); }, "a table open");
        EXPECT_FALSE(table.Active());
    }
    dialogs.answerLogin(server.user, server.password);
    ASSERT_NO_THROW(table.Open());
    EXPECT_EQ(dialogs.logins().size(), 2u);
}

// Builds a German locale from the system's locale sources into `folder`, for
// a server started with LOCPATH naming it; false when it cannot be built.
bool buildGermanLocale(const QString& folder, QString& why) {
    QDir().mkpath(folder);
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), folder + QStringLiteral("/de_DE.UTF-8")});
    if (!localedef.waitForFinished(60'000) || localedef.exitStatus() != QProcess::NormalExit ||
        !QFileInfo(folder + QStringLiteral("/de_DE.UTF-8/LC_MONETARY")).isFile()) {
        why = QStringLiteral("localedef could not build de_DE.UTF-8: ") +
              QString::fromLocal8Bit(localedef.readAll()) + localedef.errorString();
        return false;
    }
    // The server runs as its own user: it must be able to read the locale.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QFile(folder).setPermissions(QFile(folder).permissions() | QFile::ReadOther | QFile::ExeOther);
    while (it.hasNext()) {
        QFile entry(it.next());
        entry.setPermissions(entry.permissions() | QFile::ReadOther |
                             (it.fileInfo().isDir() ? QFile::ExeOther : QFile::Permissions()));
    }
    return true;
}

TEST_F(PgFaults, MoneyReadsAndWritesAlikeWhateverTheMonetaryLocale) {
    // A server whose database writes money the German way ("1.234,56 €"),
    // an alias whose own options ask for it too, and a session reset to the
    // defaults: none of them changes what the program reads or writes.
    const QString locales = own->clusterDir() + QStringLiteral("/locales");
    QString why;
    if (!buildGermanLocale(locales, why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(own->stop()) << own->error().toStdString();
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    qputenv("LOCPATH", locales.toUtf8());
    const bool started = own->start();
    if (oldLocPath.isEmpty())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", oldLocPath);
    ASSERT_TRUE(started) << own->error().toStdString();
    const PgServer& server = own->server();
    server.exec(
        QStringLiteral("ALTER DATABASE \"%1\" SET lc_monetary = 'de_DE.UTF-8'").arg(server.dbname));
    server.exec(
        QStringLiteral("CREATE TABLE prices(id INTEGER PRIMARY KEY, price MONEY);"
                       "INSERT INTO prices VALUES (1, 1234.56), (2, -7.5)"));
    qputenv(
        "VORLANE_ALIASES",
        writeAliasFile(path(QStringLiteral("money.ini")),
                       server.aliasSection(QStringLiteral("pgmoney")) +
                           QStringLiteral("options=-c lc_monetary=de_DE.UTF-8 -c "
                                          "DateStyle=German -c application_name=vorlane-money\n"))
            .toUtf8());

    dialogs.answerLogin(server.user, server.password);
    TQuery query(&owner);
    query.SetDatabaseName(QStringLiteral("pgmoney"));
    const auto scalar = [&](const QString& sql) {
        query.Close();
        query.SQL().clear();
        query.SQL() << sql;
        query.Open();
        return query.Fields(0)->Value().toString();
    };
    // The alias's own options still reach the server.
    EXPECT_EQ(scalar(QStringLiteral("SELECT current_setting('application_name')")),
              QStringLiteral("vorlane-money"));
    for (const char* reset : {"", "RESET ALL", "DISCARD ALL"}) {
        SCOPED_TRACE(reset);
        if (*reset) {
            query.Close();
            query.SQL().clear();
            query.SQL() << QString::fromLatin1(reset);
            query.ExecSQL();
        }
        EXPECT_EQ(scalar(QStringLiteral("SELECT price FROM prices WHERE id = 1")),
                  QStringLiteral("1234.56"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT price FROM prices WHERE id = 2")),
                  QStringLiteral("-7.50"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT DATE '2026-12-29'")), QStringLiteral("2026-12-29"));
    }

    TTable prices(&owner);
    prices.SetDatabaseName(QStringLiteral("pgmoney"));
    prices.SetTableName(QStringLiteral("prices"));
    prices.Open();
    prices.Edit();
    prices.Fields(1)->SetValue(QStringLiteral("99.5"));
    prices.Post();
    prices.Close();
    EXPECT_EQ(scalar(QStringLiteral("SELECT price::numeric FROM prices WHERE id = 1")),
              QStringLiteral("99.50"));
    EXPECT_EQ(dialogs.logins().size(), 1u);
}

TEST_F(PgFaults, ServerRestartedWhileIdleIsNoticedAtTheNextOpen) {
    const PgServer& server = own->server();
    dialogs.answerLogin(server.user, server.password);
    table.Open();
    // Closing the table leaves its connection in place, idle, so the restart breaks it without any
    // statement failing.
    table.Close();
    ASSERT_TRUE(own->stop()) << own->error().toStdString();
    ASSERT_TRUE(own->start()) << own->error().toStdString();

    // Nothing was sent while the server was away; the first open after it is
    // back already works, on a new connection with a new login.
    dialogs.answerLogin(server.user, server.password);
    ASSERT_NO_THROW(table.Open());
    EXPECT_EQ(dialogs.logins().size(), 2u);
    appendRow();
    ASSERT_NO_THROW(table.Post());
    EXPECT_EQ(table.Fields(2)->AsInteger(), 5012);
}

// Sends what the process writes to its standard output and error into a file
// for as long as it lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const QString& file) {
        // Text buffered before this point belongs to the real output; without the flush it would
        // end up in the file.
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        // These copies keep the real output and error reachable, so the destructor can put them
        // back.
        m_out = ::dup(1);
        m_err = ::dup(2);
        const int fd =
            ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedOutput() {
        // Flushed while 1 and 2 still lead to the file; text left in the buffers would escape the
        // later search.
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        ::close(m_out);
        ::close(m_err);
    }
    // A copy would restore and close the same saved descriptors a second time.
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

private:
    int m_out = -1;
    int m_err = -1;
};

// Every file below `folder` that holds `secret` in UTF-8 or in UTF-16.
QStringList filesHolding(const QString& folder, const QString& secret) {
    const QByteArray utf8 = secret.toUtf8();
    // size() counts 16-bit units, so the length is twice that in bytes: 10 units give 20 bytes,
    // without the closing zero. The bytes are in the machine's own order.
    const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()),
                           secret.size() * qsizetype(sizeof(char16_t)));
    QStringList found;
    // Hidden and system files are listed too, so that the search does not pass them by.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Read whole, so a match cannot be split between two blocks.
        const QByteArray content = file.readAll();
        if (content.contains(utf8) || content.contains(utf16))
            found << file.fileName();
    }
    return found;
}

TEST_F(PgFaults, ThePasswordOfTheLoginIsInNoOutputFileMessageOrTrace) {
    const PgServer& server = own->server();
    const QString secret = server.password;
    // Searched for like the real password, so the refused login is covered as well.
    const QString wrong = QStringLiteral("Wrong-") + secret.left(6) + QStringLiteral("-Secret");
    QStringList seen;  // every message and traced statement
    QFile traceFile(path(QStringLiteral("trace.log")));
    ASSERT_TRUE(traceFile.open(QIODevice::WriteOnly));
    engine::Engine& eng = engine::Engine::instance();
    const auto collect = [&](const EDBEngineError& e) {
        seen << e.Message() << QString::fromUtf8(e.what());
        for (const engine::ErrorEntry& entry : e.Errors())
            seen << entry.text;
    };

    {
        // Takes the trace function away even when an exception leaves the block, because that
        // function refers to local variables of this test.
        struct TraceOff {
            ~TraceOff() { engine::Engine::instance().setTrace(nullptr); }
        } traceOff;
        // The block around this object ends the capture, and so completes output.log, before the
        // folders are searched.
        CapturedOutput captured(path(QStringLiteral("output.log")));
        Session::StartEngine();
        eng.setTrace([&](const QString& database, const QString& statement) {
            seen << database << statement;
            traceFile.write(
                (database + QLatin1Char('\t') + statement + QLatin1Char('\n')).toUtf8());
        });

        dialogs.answerLogin(server.user, secret);
        table.Open();
        appendRow();
        table.Post();  // the lookup and the write, traced
        TQuery failing(nullptr);
        failing.SetDatabaseName(QString::fromLatin1(kAlias));
        failing.SQL() << QStringLiteral("SELECT orderno / 0 FROM orders");
        try {
            failing.Open();
            ADD_FAILURE() << "a division by zero succeeded";
        } catch (const EDBEngineError& e) {
            collect(e);
        }

        table.Close();
        // Without this the next open could reuse the live connection, and the wrong password would
        // not be tried.
        eng.disconnect(QString::fromLatin1(kAlias));
        dialogs.answerLogin(server.user, wrong);
        try {
            table.Open();
            ADD_FAILURE() << "a wrong password was taken";
        } catch (const EDBEngineError& e) {
            collect(e);
            EXPECT_TRUE(e.Message().contains(QStringLiteral("password authentication failed")))
                << e.Message().toStdString();
        }
    }
    // Closing writes out what the file object still buffers, so the search sees the whole trace.
    traceFile.close();
    EXPECT_EQ(dialogs.logins().size(), 2u);
    // The two caught errors give at least two strings each, four in all. More than four shows that
    // error entries or traced statements were collected too, so the search has something to look
    // at.
    EXPECT_GT(seen.size(), 4);

    QStringList folders = {QFileInfo(db).absolutePath(), own->clusterDir()};
    if (!qEnvironmentVariableIsEmpty("VORLANE_TEST_PG"))
        folders << QFileInfo(qEnvironmentVariable("VORLANE_TEST_PG")).absolutePath();
    // Both passwords are looked for in the collected texts and in the files of each folder, the
    // server's log and data among them.
    for (const QString& password : {secret, wrong}) {
        SCOPED_TRACE(password == secret ? "the password" : "the wrong password");
        for (const QString& text : seen)
            EXPECT_FALSE(text.contains(password)) << text.toStdString();
        for (const QString& folder : folders)
            EXPECT_EQ(filesHolding(folder, password), QStringList()) << folder.toStdString();
    }
}

}  // namespace
