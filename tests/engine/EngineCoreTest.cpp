/*
 * Checks the engine beneath the datasets: how a database name resolves to a driver and parameters,
 * which alias files and driver modules are accepted, how connections are shared, and how
 * statements are counted and errors worded. The Engine is a single instance for the whole process:
 * a test starts it on chosen alias files, resolves or connects names, and stops it again. Alias
 * files and driver modules are picked up at start, so changes to files, environment variables or
 * the current directory have to be in place before that call. Failures arrive as EngineError,
 * whose code and message the tests compare.
 */
#include "engine/Engine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

using namespace engine;

// Readable failure output for Qt values.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

std::string str(const QString& s) {
    return s.toStdString();
}

// Derived from the test program's own place. cleanPath removes the "..", which matters because the
// result is compared as text with the paths the engine reports.
QString standardModuleDir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../lib/vorlane"));
}

// Uses SQLite directly, so that the file exists without any help from the engine. The ASSERTs
// return only from this function; a test that calls it goes on after a failure.
void makeDatabase(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE T(A INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // An empty value removes the variable for the time being. The old one is copied at once,
    // because the text getenv points to may change with the next setenv. The name is kept only as
    // a pointer, so it must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const std::optional<QString>& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = QString::fromLocal8Bit(old);
        if (value)
            setenv(name, value->toLocal8Bit().constData(), 1);
        else
            unsetenv(name);
    }
    // A variable that was not set before is removed again, which is not the same as leaving it
    // empty.
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->toLocal8Bit().constData(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QString> m_old;
};

// The tests share the one Engine instance, so each has to leave it stopped and without a trace for
// the next.
class EngineCoreTest : public testing::Test {
protected:
    void TearDown() override {
        // A trace may refer to local variables of the test body, which are gone by now, so it is
        // removed before stop.
        Engine::instance().setTrace(nullptr);
        Engine::instance().stop();
    }

    // Starts on the given alias files only, never the user's own.
    void startWith(const QStringList& aliasFiles) {
        EngineConfig config;
        config.aliasFiles = aliasFiles;
        Engine::instance().start(config);
    }

    // Returns the error of a start that has to fail and checks that the engine did not stay
    // started. If start succeeds, the failure is recorded and an error with code 0 returned, so
    // the caller's own checks still run.
    EngineError startError(const EngineConfig& config) {
        try {
            Engine::instance().start(config);
        } catch (const EngineError& e) {
            EXPECT_FALSE(Engine::instance().started());
            return e;
        }
        ADD_FAILURE() << "start succeeded";
        return EngineError(0, QString());
    }

    // The same for a name that must not resolve; the code 0 returned after a success matches none
    // of the expected codes.
    EngineError resolveError(const QString& name) {
        try {
            Engine::instance().resolve(name);
        } catch (const EngineError& e) {
            return e;
        }
        ADD_FAILURE() << "resolve succeeded for " << str(name);
        return EngineError(0, QString());
    }

    TempDir tmp;
};

// A name is a path if it is empty or contains a slash, a backslash or a colon. "numora.db" and "."
// contain none of these and are taken as aliases.
TEST(EngineNames, PathOrAlias) {
    const struct {
        const char* name;
        bool path;
    } cases[] = {
        {"", true},
        {"C:\\DATA", true},
        {"data/numora.db", true},
        {"/var/db/x.db", true},
        {"host:5432", true},
        {"dorirevera", false},
        {"numora.db", false},
        {"My Alias", false},
        {".", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPathName(QString::fromUtf8(c.name)), c.path) << c.name;
}

TEST_F(EngineCoreTest, PathsResolveToTheStandardDriver) {
    // An alias file that does not exist is no error, so this starts the engine with no aliases
    // defined.
    startWith({tmp.path("none.ini")});
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"", "."},
        {"C:\\DATA", "C:\\DATA"},
        {"sub/Numora.db", "sub/Numora.db"},
    };
    for (const auto& c : cases) {
        const DatabaseSpec spec = Engine::instance().resolve(QString::fromUtf8(c.name));
        EXPECT_TRUE(spec.isPath) << c.name;
        EXPECT_TRUE(spec.standard()) << c.name;
        // The path is passed on as written, with its case and backslashes; only the empty name
        // changes, to ".".
        EXPECT_EQ(spec.params, (Params{{"path", QString::fromUtf8(c.path)}})) << c.name;
    }
}

TEST(EngineAliasText, ParsesSectionsKeysAndPaths) {
    // Section names and driver names come back in upper case and keys in lower case, while a host
    // keeps its spelling. A relative path is joined to the folder given as second argument, so
    // ../mods with /etc/vorlane gives /etc/mods. Comments, lines without an equals sign and lines
    // before the first section are dropped.
    const auto sections = parseAliasText(QStringLiteral("ignored=before any section\n"
                                                        "; comment\n"
                                                        "# comment too\n"
                                                        "  [ My Db ]  \n"
                                                        "  Driver =  sqlite \n"
                                                        "PATH = data/x.db\n"
                                                        "\n"
                                                        "no equals sign here\n"
                                                        "[abs]\r\n"
                                                        "driver=postgres\r\n"
                                                        "path=/srv/x.db\r\n"
                                                        "Host = Db.Example.org \r\n"
                                                        "[engine]\n"
                                                        "LIBDIR=../mods\n"),
                                         QStringLiteral("/etc/vorlane"));
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections.at("MY DB"),
              (Params{{"driver", "SQLITE"}, {"path", "/etc/vorlane/data/x.db"}}));
    EXPECT_EQ(sections.at("ABS"),
              (Params{{"driver", "POSTGRES"}, {"path", "/srv/x.db"}, {"host", "Db.Example.org"}}));
    EXPECT_EQ(sections.at("ENGINE"), (Params{{"libdir", "/etc/mods"}}));
}

TEST_F(EngineCoreTest, FirstAliasFileThatDefinesANameWins) {
    // The standard order: $VORLANE_ALIASES, the user's file, the program's own.
    const QString named = writeAliasFile(tmp.path("named.ini"),
                                         "[first]\nDRIVER=SQLITE\nPATH=named.db\n"
                                         "[Both]\nDRIVER=SQLITE\nPATH=named-both.db\n");
    // Overlaps with named.ini in "both", spelled differently, and with the program's own file in
    // "dorirevera", so each step of the order has a name that shows who wins.
    writeAliasFile(tmp.path("config/vorlane/aliases.ini"),
                   "[second]\nDRIVER=SQLITE\nPATH=user.db\n"
                   "[BOTH]\nDRIVER=SQLITE\nPATH=user-both.db\n"
                   "[dorirevera]\nDRIVER=SQLITE\nPATH=mine.db\n");
    {
        // The variables are set only while start runs. The names resolved below still follow them,
        // so start is where they are read.
        ScopedEnv aliases("VORLANE_ALIASES", named);
        ScopedEnv config("XDG_CONFIG_HOME", tmp.path("config"));
        Engine::instance().start();
    }
    Engine& engine = Engine::instance();
    const auto pathOf = [&](const char* name) {
        return engine.resolve(QString::fromUtf8(name)).params.value("path");
    };
    // named.db is looked for beside the alias file that mentions it, not in the current directory.
    EXPECT_EQ(pathOf("first"), tmp.path("named.db"));
    EXPECT_EQ(pathOf("both"), tmp.path("named-both.db"));
    EXPECT_EQ(pathOf("second"), tmp.path("config/vorlane/user.db"));
    EXPECT_EQ(pathOf("dorirevera"), tmp.path("config/vorlane/mine.db"));
    // Ends the first setup, so that the next start reads the alias files again under other
    // variables.
    engine.stop();

    // Without either variable the user's file is ~/.config/vorlane/aliases.ini,
    // then the program's own file under share/vorlane.
    writeAliasFile(tmp.path("home/.config/vorlane/aliases.ini"),
                   "[second]\nDRIVER=SQLITE\nPATH=home.db\n");
    {
        ScopedEnv aliases("VORLANE_ALIASES", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", tmp.path("home"));
        engine.start();
    }
    EXPECT_EQ(pathOf("second"), tmp.path("home/.config/vorlane/home.db"));
    EXPECT_EQ(pathOf("DoriRevera"), QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                    "/../share/vorlane/dorirevera.db"));
    // Only named.ini defined "first", so this shows that nothing of it survived the stop.
    EXPECT_EQ(resolveError("first").code(), kUnknownAlias);
}

TEST_F(EngineCoreTest, GivenAliasFilesAreSearchedInOrder) {
    const QString a = writeAliasFile(tmp.path("a/aliases.ini"), "[x]\nDRIVER=SQLITE\nPATH=a.db\n");
    const QString b =
        writeAliasFile(tmp.path("b/aliases.ini"),
                       "[X]\nDRIVER=SQLITE\nPATH=b.db\n[y]\nDRIVER=SQLITE\nPATH=b.db\n");
    // The missing file is skipped. Both others define x, differing in case, and the earlier one
    // wins; y is found in the second.
    startWith({tmp.path("missing.ini"), a, b});
    EXPECT_EQ(Engine::instance().resolve("x").params.value("path"), tmp.path("a/a.db"));
    EXPECT_EQ(Engine::instance().resolve("Y").params.value("path"), tmp.path("b/b.db"));
}

TEST_F(EngineCoreTest, AliasErrors) {
    const QString file = writeAliasFile(tmp.path("aliases.ini"),
                                        "[oracle]\nDRIVER=ORACLE\n"
                                        "[nodriver]\nPATH=x.db\n"
                                        "[engine]\nLIBDIR=" +
                                            standardModuleDir() + "\n");
    // Start succeeds in spite of the two bad entries, since a driver name is checked only when its
    // alias is used. LIBDIR repeats the standard folder, so the section "engine" exists with a
    // setting that works and still is no database.
    startWith({file});

    const struct {
        const char* name;
        int code;
        const char* message;
    } cases[] = {
        {"nosuch", kUnknownAlias, "Unknown database: nosuch"},
        {"engine", kUnknownAlias, "Unknown database: engine"},
        {"Oracle", kBadDriver, "Database Oracle names an unknown driver: ORACLE"},
        {"nodriver", kBadDriver, "Database nodriver names no driver"},
    };
    for (const auto& c : cases) {
        const EngineError e = resolveError(QString::fromUtf8(c.name));
        EXPECT_EQ(e.code(), c.code) << c.name;
        // The message repeats the name as the caller spelled it: "Oracle", although the file says
        // [oracle].
        EXPECT_EQ(str(e.message()), c.message);
        EXPECT_THROW(Engine::instance().connect(QString::fromUtf8(c.name), OpenMode::OpenExisting,
                                                true, nullptr),
                     EngineError);
        // The failed connect must not leave a connection behind under that name.
        EXPECT_FALSE(Engine::instance().connected(QString::fromUtf8(c.name)));
    }
}

TEST_F(EngineCoreTest, AnAliasFileThatIsNoFileFailsStart) {
    // Creates a folder where the alias file should be. Unlike a missing file, which is skipped,
    // this stops the start.
    QDir().mkpath(tmp.path("aliases.ini"));
    EngineConfig config;
    config.aliasFiles = {tmp.path("aliases.ini")};
    const EngineError e = startError(config);
    EXPECT_EQ(e.code(), kAliasFile);
    EXPECT_TRUE(e.message().contains(tmp.path("aliases.ini"))) << str(e.message());
}

TEST_F(EngineCoreTest, DriverModulesComeOnlyFromTheirFolder) {
    // A stranger's library in the current directory must never be loaded.
    writeTextFile(tmp.path("sqlite.so"), "not a library");
    writeTextFile(tmp.path("libsqlite.so"), "not a library");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    startWith({tmp.path("none.ini")});
    // Only the start has to happen in the other directory; the old one is restored before the
    // results are checked.
    QDir::setCurrent(cwd);
    EXPECT_EQ(Engine::instance().loadedModules(),
              QStringList{standardModuleDir() + QStringLiteral("/sqlite.so")});
    Engine::instance().stop();
    EXPECT_TRUE(Engine::instance().loadedModules().isEmpty());

    // An [engine] LIBDIR (relative to its file) replaces the standard folder.
    QDir().mkpath(tmp.path("conf/mods"));
    // A working copy of the driver, so that the path reported below tells which folder it was
    // loaded from.
    ASSERT_TRUE(QFile::copy(standardModuleDir() + "/sqlite.so", tmp.path("conf/mods/sqlite.so")));
    startWith({writeAliasFile(tmp.path("conf/aliases.ini"), "[engine]\nLIBDIR=mods\n")});
    EXPECT_EQ(Engine::instance().loadedModules(), QStringList{tmp.path("conf/mods/sqlite.so")});
    Engine::instance().stop();

    // ... and so does a folder without a driver make start fail.
    QDir().mkpath(tmp.path("empty"));
    EngineConfig config;
    config.aliasFiles = {writeAliasFile(tmp.path("empty.ini"), "[engine]\nLIBDIR=empty\n")};
    // The engine does not fall back to the standard folder when LIBDIR names a folder without the
    // driver.
    const EngineError e = startError(config);
    EXPECT_EQ(e.code(), kNoDriver);
    EXPECT_TRUE(e.message().contains("SQLITE")) << str(e.message());
}

// Runs in another current directory for as long as it lives.
class ScopedCurrentDir {
public:
    // The old directory is read in the initialiser, before the body changes it. ASSERT cannot be
    // used in a constructor, so the outcome is kept for ok(), which the test checks.
    explicit ScopedCurrentDir(const QString& dir) : m_old(QDir::currentPath()) {
        m_ok = QDir::setCurrent(dir);
    }
    ~ScopedCurrentDir() { QDir::setCurrent(m_old); }
    bool ok() const { return m_ok; }

private:
    QString m_old;
    bool m_ok = false;
};

TEST_F(EngineCoreTest, AliasFilesFoundByARelativePathAreNotReadSoNoModuleComesFromTheCurrentDir) {
    // A stranger's folder, made the current directory, with a library that
    // leaves a mark when it is loaded and alias files that point at it.
    const QString work = tmp.path("planted");
    QDir().mkpath(work);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORLANE_PLANTED_MODULE), work + "/sqlite.so"));
    // LIBDIR is relative to the alias file, so ../.. leads from .config/vorlane back to the folder
    // that holds the planted library.
    writeAliasFile(work + "/.config/vorlane/aliases.ini",
                   "[engine]\nLIBDIR=../..\n[planted]\nDRIVER=SQLITE\nPATH=x.db\n");
    writeAliasFile(work + "/aliases.ini",
                   "[engine]\nLIBDIR=.\n[planted]\nDRIVER=SQLITE\nPATH=x.db\n");
    const QString mark = tmp.path("mark");
    ScopedEnv markEnv("VORLANE_PLANTED_MARK", mark);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);

    const struct {
        const char* what;
        QString home;
        std::optional<QString> aliases;
    } cases[] = {
        {"a relative HOME", QStringLiteral("."), std::nullopt},
        {"a relative VORLANE_ALIASES", tmp.path("nohome"), QStringLiteral("aliases.ini")},
        {"a relative VORLANE_ALIASES that climbs", tmp.path("nohome"),
         QStringLiteral("../planted/aliases.ini")},
    };
    // The scoped objects live for one pass; their destructors restore the directory and both
    // variables before the next case sets its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCurrentDir cwd(work);
        ASSERT_TRUE(cwd.ok());
        ScopedEnv home("HOME", c.home);
        ScopedEnv aliases("VORLANE_ALIASES", c.aliases);
        // Called without a configuration, because only then does the engine find its alias files
        // through the environment.
        Engine::instance().start();
        EXPECT_EQ(Engine::instance().loadedModules(),
                  QStringList{standardModuleDir() + QStringLiteral("/sqlite.so")});
        // The alias stands in the same file as the LIBDIR, so its absence shows that the file was
        // not read at all.
        EXPECT_EQ(resolveError("planted").code(), kUnknownAlias);
        Engine::instance().stop();
        // The mark would exist even if the library had been loaded and then dropped again, which
        // loadedModules() alone would not show.
        EXPECT_FALSE(QFile::exists(mark));
    }
}

TEST_F(EngineCoreTest, AModuleIsARegularFileOrALinkToOneInItsOwnFolder) {
    const QString mark = tmp.path("mark");
    ScopedEnv markEnv("VORLANE_PLANTED_MARK", mark);
    QDir().mkpath(tmp.path("stranger"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VORLANE_PLANTED_MODULE), tmp.path("stranger/sqlite.so")));

    // A link out of the module folder is refused, however it is spelled.
    for (const QString& target :
         {QStringLiteral("../../stranger/sqlite.so"), tmp.path("stranger/sqlite.so")}) {
        SCOPED_TRACE(str(target));
        // Clears the link of the previous pass, because QFile::link fails if the name is already
        // taken.
        QDir(tmp.path("out")).removeRecursively();
        QDir().mkpath(tmp.path("out/mods"));
        ASSERT_TRUE(QFile::link(target, tmp.path("out/mods/sqlite.so")));
        EngineConfig config;
        config.aliasFiles = {
            writeAliasFile(tmp.path("out/aliases.ini"), "[engine]\nLIBDIR=mods\n")};
        const EngineError e = startError(config);
        EXPECT_EQ(e.code(), kNoDriver);
        // The message names the link in the module folder, not the file it points to.
        EXPECT_TRUE(e.message().contains(tmp.path("out/mods/sqlite.so"))) << str(e.message());
        EXPECT_FALSE(QFile::exists(mark));
    }

    // ... so is what is no regular file ...
    QDir().mkpath(tmp.path("fifo/mods"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a start
    // that simply opened it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.path("fifo/mods/sqlite.so")).constData(), 0600), 0);
    EngineConfig fifo;
    fifo.aliasFiles = {writeAliasFile(tmp.path("fifo/aliases.ini"), "[engine]\nLIBDIR=mods\n")};
    EXPECT_EQ(startError(fifo).code(), kNoDriver);

    // ... while a link to a module beside it is the module.
    QDir().mkpath(tmp.path("in/mods"));
    ASSERT_TRUE(QFile::copy(standardModuleDir() + "/sqlite.so", tmp.path("in/mods/sqlite.so.1")));
    ASSERT_TRUE(QFile::link(QStringLiteral("sqlite.so.1"), tmp.path("in/mods/sqlite.so")));
    startWith({writeAliasFile(tmp.path("in/aliases.ini"), "[engine]\nLIBDIR=mods\n")});
    // Reported under the link's name, sqlite.so, and not as the sqlite.so.1 it leads to.
    EXPECT_EQ(Engine::instance().loadedModules(), QStringList{tmp.path("in/mods/sqlite.so")});
}

TEST_F(EngineCoreTest, AnAliasFileLargerThanOneMebibyteOrNoRegularFileIsRefused) {
    const qsizetype bound = 1 << 20;
    // Ends in a semicolon, so whatever follows on that line is a comment and the file stays valid
    // at any length.
    const QByteArray head = "[x]\nDRIVER=SQLITE\nPATH=x.db\n;";
    const auto fileOf = [&](const char* name, qsizetype size) {
        QFile file(tmp.path(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Fills up to exactly size bytes: head has 29 and the newline is 1, so 1048576 bytes take
        // 1048546 times 'x'.
        file.write(head + QByteArray(size - head.size() - 1, 'x') + '\n');
        return file.fileName();
    };
    // A file of exactly 1 MiB is still read; the first case below is one byte longer and is
    // refused.
    startWith({fileOf("bound.ini", bound)});
    EXPECT_EQ(Engine::instance().resolve("x").params.value("path"), tmp.path("x.db"));
    Engine::instance().stop();

    const QString fifo = tmp.path("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The last two have no useful size to compare: the FIFO has no writer and /dev/zero never
    // ends. Both are reported as unreadable and not as too large.
    const struct {
        QString file;
        const char* message;
    } cases[] = {
        {fileOf("over.ini", bound + 1), "Alias file %1 is larger than 1 MiB"},
        {fifo, "Cannot read alias file: %1"},
        {QStringLiteral("/dev/zero"), "Cannot read alias file: %1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.file));
        EngineConfig config;
        config.aliasFiles = {c.file};
        const EngineError e = startError(config);
        EXPECT_EQ(e.code(), kAliasFile);
        EXPECT_EQ(e.message(), QString::fromLatin1(c.message).arg(c.file));
        Engine::instance().stop();
    }
}

TEST_F(EngineCoreTest, ConnectionsAreSharedByName) {
    makeDatabase(tmp.path("x.db"));
    // Differs from x.db only in case, so the test needs a file system that tells the two apart.
    makeDatabase(tmp.path("X.db"));
    startWith({writeAliasFile(tmp.path("aliases.ini"), "[shared]\nDRIVER=SQLITE\nPATH=x.db\n")});
    Engine& engine = Engine::instance();

    Database& byAlias = engine.connect("shared", OpenMode::OpenExisting, true, nullptr);
    EXPECT_EQ(&engine.connect("SHARED", OpenMode::OpenExisting, true, nullptr), &byAlias);
    // The mode and the flag differ from the first call, yet the existing connection is returned:
    // the name alone decides.
    EXPECT_EQ(&engine.connect("Shared", OpenMode::CreateIfMissing, false, nullptr), &byAlias);
    EXPECT_TRUE(engine.connected("sHaReD"));

    // Paths compare exactly: these are two files.
    Database& lower = engine.connect(tmp.path("x.db"), OpenMode::OpenExisting, true, nullptr);
    Database& upper = engine.connect(tmp.path("X.db"), OpenMode::OpenExisting, true, nullptr);
    EXPECT_NE(&lower, &upper);
    EXPECT_EQ(&engine.connect(tmp.path("x.db"), OpenMode::OpenExisting, true, nullptr), &lower);

    engine.disconnect("SHARED");
    EXPECT_FALSE(engine.connected("shared"));
    // The alias and this path lead to the same file but are separate connections, so closing one
    // leaves the other open.
    EXPECT_TRUE(engine.connected(tmp.path("x.db")));
    engine.stop();
    EXPECT_FALSE(engine.connected(tmp.path("x.db")));
}

TEST_F(EngineCoreTest, AFailedConnectionIsNotKept) {
    Engine& engine = Engine::instance();
    const QString missing = tmp.path("missing.db");
    try {
        engine.connect(missing, OpenMode::OpenExisting, true, nullptr);
        ADD_FAILURE() << "connected without a started engine";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), kNotStarted);
    }

    startWith({tmp.path("none.ini")});
    EXPECT_THROW(engine.connect(missing, OpenMode::OpenExisting, true, nullptr), EngineError);
    EXPECT_FALSE(engine.connected(missing));
    // OpenExisting must not create the file it failed to find.
    EXPECT_FALSE(QFile::exists(missing));
    // Once the file is there, the same name connects.
    makeDatabase(missing);
    // The earlier failure is not remembered; the same name is tried afresh.
    EXPECT_NO_THROW(engine.connect(missing, OpenMode::OpenExisting, true, nullptr));
    EXPECT_TRUE(engine.connected(missing));
}

TEST_F(EngineCoreTest, ALoginThatCancelsPassesThroughAndKeepsNothing) {
    // The PostgreSQL module may not have been built, and without it the alias below could not
    // reach the login.
    if (!QFile::exists(standardModuleDir() + "/postgres.so"))
        GTEST_SKIP() << "no postgres driver module built";
    startWith({writeAliasFile(tmp.path("aliases.ini"),
                              "[server]\nDRIVER=POSTGRES\nhost=127.0.0.1\nuser=clerk\n")});
    QString seenUser;
    int calls = 0;
    // Throws a type the engine does not use for its own errors, so the test can see that it comes
    // through unchanged. The user arrives already filled in from the alias.
    const LoginProvider cancel = [&](const DatabaseSpec& spec, QString& user, QString&) {
        ++calls;
        EXPECT_EQ(spec.name, "Server");
        seenUser = user;
        throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(Engine::instance().connect("Server", OpenMode::OpenExisting, true, cancel),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenUser, "clerk");
    EXPECT_FALSE(Engine::instance().connected("server"));

    // The standard driver needs no login.
    makeDatabase(tmp.path("x.db"));
    // The same provider would throw if it were called, and the unchanged count confirms that it
    // was not.
    EXPECT_NO_THROW(
        Engine::instance().connect(tmp.path("x.db"), OpenMode::OpenExisting, true, cancel));
    EXPECT_EQ(calls, 1);
}

TEST_F(EngineCoreTest, EveryStatementIsCountedAndTraced) {
    makeDatabase(tmp.path("x.db"));
    startWith({tmp.path("none.ini")});
    Engine& engine = Engine::instance();
    std::vector<std::pair<QString, QString>> traced;
    // The lambda refers to the local vector, so it must not be called once this test has returned;
    // TearDown removes it.
    engine.setTrace([&](const QString& db, const QString& what) { traced.emplace_back(db, what); });
    Database& db = engine.connect(tmp.path("x.db"), OpenMode::OpenExisting, true, nullptr);
    EXPECT_EQ(engine.statementCount(), 0u) << "connecting is no statement";

    db.execute("INSERT INTO T VALUES (1)");
    db.query("SELECT A FROM T");
    // Traced as "OPEN t", in the caller's spelling, whereas the row writes below are traced with
    // T, the table's name in the database.
    const TableData t = db.openTable("t");
    const TableRow row = db.insertRow(t, {QVariant(2)});
    // The inner call runs first: the update returns the row as it now is, and the delete needs
    // that row. Hence UPDATE comes before DELETE in the trace.
    db.deleteRow(t, db.updateRow(t, row, {QVariant(3)}));
    // A statement that fails is counted and traced like the others, which makes it the seventh.
    EXPECT_THROW(db.query("SELECT nothing FROM nowhere"), EngineError);

    const QString name = tmp.path("x.db");
    const std::vector<std::pair<QString, QString>> expected = {
        {name, "INSERT INTO T VALUES (1)"},
        {name, "SELECT A FROM T"},
        {name, "OPEN t"},
        {name, "INSERT T"},
        {name, "UPDATE T"},
        {name, "DELETE T"},
        {name, "SELECT nothing FROM nowhere"},
    };
    EXPECT_EQ(traced, expected);
    EXPECT_EQ(engine.statementCount(), expected.size());
}

// Runs of blanks and control characters become one blank, the ends are trimmed and one final dot
// is removed, so "dots.." keeps one. An entry left without text shows its code as four hex digits.
// The parts are joined with ". ", and a text that repeats the one before it is left out, even
// under another code.
TEST(EngineMessage, BuiltFromTheErrorStack) {
    const struct {
        std::vector<ErrorEntry> entries;
        const char* message;
    } cases[] = {
        {{{1, {}, "no such table: NUMORA"}}, "no such table: NUMORA"},
        {{{1, {}, "  one \t\r\n two\x01\x02three.  "}}, "one two three"},
        {{{1, {}, "ends in two dots.."}}, "ends in two dots."},
        {{{0x000e, {}, ""}}, "Engine error $000e"},
        {{{0x2101, {}, " \n "}}, "Engine error $2101"},
        {{{5, {}, "database is locked"}, {0, {}, "while opening."}},
         "database is locked. while opening"},
        {{{5, {}, "same"}, {5, {}, "same."}, {6, {}, "other"}, {7, {}, "other"}}, "same. other"},
        {{{0x0001, {}, ""}, {0x0002, {}, ""}}, "Engine error $0001. Engine error $0002"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(buildEngineMessage(c.entries)), c.message);
        EXPECT_STREQ(EngineError(c.entries).what(), c.message);
    }
}

}  // namespace
