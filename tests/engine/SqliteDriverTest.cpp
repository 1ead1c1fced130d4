/*
 * Runs the engine's SQLite driver against real database files: opening and creating them, deriving
 * column kinds, reading, writing and finding rows again, and accepting one statement per call. The
 * fixture starts the engine before each test and stops it afterwards, and every test works in its
 * own temporary folder. Engine calls go through open() and the Database it returns, while a second
 * connection of the plain SQLite library prepares the files, holds locks and looks at what was
 * really stored. Expected failures are caught by errorOf, so that their code and text can be
 * compared.
 */
#include "engine/Engine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>

#include <sqlite3.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace engine;

// Readable failure output for Qt values.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Stands in the global namespace because GoogleTest finds PrintTo through the namespace of the
// argument's type. The type name is printed because an int 7 and a qint64 7 would look the same
// without it.
static void PrintTo(const QVariant& v, std::ostream* os) {
    *os << (v.isValid() ? v.typeName() : "invalid") << '(' << v.toString().toStdString() << ')';
}

namespace {

// GoogleTest compares a std::string with a plain literal and prints it readably, which is why
// texts are converted before they are checked.
std::string str(const QString& s) {
    return s.toStdString();
}

// Closes the handle when its RawDb goes out of scope, which also rolls back an open transaction
// and so releases a lock the test still holds.
struct RawCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using RawDb = std::unique_ptr<sqlite3, RawCloser>;

// A connection of the raw library, for fixtures and for looking at what was stored.
RawDb raw(const QString& path) {
    sqlite3* db = nullptr;
    // sqlite3_open usually hands out a handle even when it fails, and that handle has to be closed
    // too. The result is therefore wrapped in a RawDb whatever rc says.
    const int rc = sqlite3_open(QFile::encodeName(path).constData(), &db);
    EXPECT_EQ(rc, SQLITE_OK);
    return RawDb(db);
}

void rawExec(sqlite3* db, const char* sql) {
    // SQLite allocates the error text, so it is released with sqlite3_free, which accepts the null
    // left by a successful call.
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

// The temporary connection lives until the end of the statement, so the change is committed and
// the file unlocked by the time this returns.
void rawExec(const QString& path, const char* sql) {
    rawExec(raw(path).get(), sql);
}

// The first column of every row, as text.
QStringList rawColumn(const QString& path, const char* sql) {
    RawDb db = raw(path);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    QStringList values;
    // A NULL in the column gives a null pointer, which fromUtf8 turns into a null QString, so the
    // row still counts in the list.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return values;
}

// Every name in a folder, hidden and special files included.
QStringList entries(const QString& folder) {
    // Sorted by name, so that two listings taken before and after a call can be compared directly;
    // a stray journal or a half-made database shows up as a difference.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Used by most tests here. Its CHAR(50) and INTEGER columns give a sized string and a whole
// number, and its text key leaves the rowid separate from the key.
const char* const kNumora =
    "CREATE TABLE NUMORA (TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30), GEN INTEGER)";

class SqliteDriverTest : public testing::Test {
protected:
    void SetUp() override {
        EngineConfig config;
        // Points to a name in the fresh folder that is never created, so no aliases from the
        // machine running the tests come in.
        config.aliasFiles = {tmp.path("none.ini")};
        Engine::instance().start(config);
    }
    // Runs before the members are destroyed, so the engine has stopped before tmp goes away.
    void TearDown() override { Engine::instance().stop(); }

    // The defaults suit most tests: the file must already exist, and one that can only be read is
    // accepted. The engine owns the Database, and the reference is used only while the engine
    // runs.
    Database& open(const QString& path, OpenMode mode = OpenMode::OpenExisting,
                   bool allowReadOnly = true) {
        return Engine::instance().connect(path, mode, allowReadOnly, nullptr);
    }

    // The error a call fails with; fails the test when it succeeds.
    static EngineError errorOf(const std::function<void()>& call) {
        // Only EngineError is caught; any other exception passes through and fails the test by
        // itself.
        try {
            call();
        } catch (const EngineError& e) {
            return e;
        }
        ADD_FAILURE() << "no EngineError";
        // Reached when nothing was thrown. The failure is already recorded, and this empty error
        // merely lets the caller continue to its own checks.
        return EngineError(0, QString());
    }

    // Creates the table each time it is called, so a test may call it once; a second call would
    // find NUMORA already there and fail.
    QString numora() {
        const QString path = tmp.path("numora.db");
        rawExec(path, kNumora);
        return path;
    }

    TempDir tmp;
};

TEST_F(SqliteDriverTest, DatabasesThatCannotBeOpenedFailWithTheEnginesText) {
    const QString locked = numora();
    // The exclusive transaction stays open until holder is destroyed at the end of the test, so
    // every attempt below meets the lock. The insert is never committed.
    RawDb holder = raw(locked);
    rawExec(holder.get(), "BEGIN EXCLUSIVE");
    rawExec(holder.get(), "INSERT INTO NUMORA VALUES ('T', 'F', 1)");
    QDir().mkpath(tmp.path("folder.db"));
    // Long enough to hold a complete database header, so the file is refused for its content and
    // not for being too short.
    const QString text = writeTextFile(
        tmp.path("text.db"), QString("This is a plain text file, not a database.\n").repeated(40));

    const struct {
        QString name;
        int code;
        const char* message;
    } cases[] = {
        {tmp.path("missing.db"), SQLITE_CANTOPEN, "unable to open database file"},
        {tmp.path("folder.db"), SQLITE_CANTOPEN, "unable to open database file"},
        {QString(), SQLITE_CANTOPEN, "unable to open database file"},  // the current directory
        {text, SQLITE_NOTADB, "file is not a database"},
        {locked, SQLITE_BUSY, "database is locked"},
    };
    const QByteArray lockedBefore = fileBytes(locked);
    const QByteArray textBefore = fileBytes(text);
    for (const auto& c : cases) {
        for (const OpenMode mode : {OpenMode::OpenExisting, OpenMode::CreateIfMissing}) {
            // Creating is exactly what this mode should do with a name that does not exist yet, so
            // that pair is no failure case. Running it would also spoil the check below that
            // missing.db was never made.
            if (mode == OpenMode::CreateIfMissing && c.name == tmp.path("missing.db"))
                continue;
            const EngineError e = errorOf([&] { open(c.name, mode); });
            // SQLite keeps the primary result code in the low byte and details above it. The mask
            // accepts both forms: 526, a directory that cannot be opened, gives 526 & 0xff = 14,
            // which is SQLITE_CANTOPEN.
            EXPECT_EQ(e.code() & 0xff, c.code) << str(c.name);
            EXPECT_EQ(str(e.message()), c.message) << str(c.name);
            // A failed connect must not leave the name registered as connected, whichever mode was
            // used.
            EXPECT_FALSE(Engine::instance().connected(c.name));
        }
    }
    EXPECT_FALSE(QFile::exists(tmp.path("missing.db")));
    EXPECT_TRUE(QFileInfo(tmp.path("folder.db")).isDir());
    // The refused files must be untouched byte for byte, even after CreateIfMissing, which is
    // allowed to write.
    EXPECT_EQ(fileBytes(text), textBefore);
    EXPECT_EQ(fileBytes(locked), lockedBefore);
}

TEST_F(SqliteDriverTest, ALockedDatabaseFailsAtOnceOnAnOpenConnection) {
    const QString path = numora();
    // Connected before the lock is taken, so here it is the query that meets the lock and not the
    // opening, as in the test above.
    Database& db = open(path);
    RawDb holder = raw(path);
    rawExec(holder.get(), "BEGIN EXCLUSIVE");
    const EngineError e = errorOf([&] { db.query("SELECT count(*) FROM NUMORA"); });
    EXPECT_EQ(e.code() & 0xff, SQLITE_BUSY);
    EXPECT_EQ(str(e.message()), "database is locked");
    rawExec(holder.get(), "ROLLBACK");
    // The same connection must work again once the lock is gone, so the earlier failure may not
    // leave it unusable. The count is 0 because the table was never filled.
    EXPECT_EQ(db.query("SELECT count(*) FROM NUMORA").rows.at(0).at(0), QVariant(qint64(0)));
}

TEST_F(SqliteDriverTest, AFileThatMayOnlyBeReadOpensReadOnlyWhenAllowed) {
    const QString path = numora();
    rawExec(path, "INSERT INTO NUMORA VALUES ('T', 'F', 1)");
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = fileBytes(path);

    // Without leave to open read-only, connecting itself fails with the text SQLite gives for a
    // refused write, so the caller learns of it before trying to change anything.
    const EngineError refused = errorOf([&] { open(path, OpenMode::OpenExisting, false); });
    EXPECT_EQ(refused.code(), SQLITE_READONLY);
    EXPECT_EQ(str(refused.message()), "attempt to write a readonly database");
    EXPECT_FALSE(Engine::instance().connected(path));

    Database& db = open(path, OpenMode::OpenExisting, true);
    EXPECT_TRUE(db.connection().readOnly());
    EXPECT_EQ(db.openTable("NUMORA").rows.size(), 1u);
    // Opening was allowed, so the refusal comes only with the first write. The file's bytes are
    // compared afterwards to show that reading and the failed update changed nothing.
    const EngineError write = errorOf([&] { db.execute("UPDATE NUMORA SET GEN = 2"); });
    EXPECT_EQ(write.code() & 0xff, SQLITE_READONLY);
    EXPECT_EQ(str(write.message()), "attempt to write a readonly database");
    EXPECT_EQ(fileBytes(path), before);

    // A writable file is not read-only.
    const QString other = tmp.path("other.db");
    rawExec(other, kNumora);
    EXPECT_FALSE(open(other, OpenMode::OpenExisting, false).connection().readOnly());
}

TEST_F(SqliteDriverTest, CreateIfMissingMakesANewDatabase) {
    const QString path = tmp.path("new.db");
    Database& db = open(path, OpenMode::CreateIfMissing);
    // The file must exist as soon as the connection is made, before any statement has run.
    EXPECT_TRUE(QFileInfo(path).isFile());
    db.execute(kNumora);
    // Read through a separate connection, which sees the table only if it was committed to the
    // file.
    EXPECT_EQ(rawColumn(path, "SELECT name FROM sqlite_master WHERE type = 'table'"),
              QStringList{"NUMORA"});
}

TEST_F(SqliteDriverTest, OnlyARegularFileOpensAsADatabase) {
    const QString fifo = tmp.path("fifo.db");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socketName = tmp.path("socket.db");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketFile = QFile::encodeName(socketName);
    // sun_path is a fixed array. The strict comparison leaves room for the terminating zero, which
    // the value-initialised address already holds after the copied name.
    ASSERT_LT(std::size_t(socketFile.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketFile.constData(), std::size_t(socketFile.size()));
    // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const QString linkToFifo = tmp.path("link.db");
    // The link itself is an ordinary entry, so the engine has to judge what it leads to.
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    QDir().mkpath(tmp.path("folder.db"));
    // Taken after all the fixtures are in place, so any difference later comes from the attempts
    // to open them. The listing of /dev serves the same purpose for the device names.
    const QStringList before = entries(tmp.path());
    const QStringList devices = entries(QString::fromLatin1("/dev"));

    for (const QString& name : {QString::fromLatin1("/dev/zero"), QString::fromLatin1("/dev/null"),
                                fifo, socketName, linkToFifo, tmp.path("folder.db")}) {
        for (const OpenMode mode : {OpenMode::OpenExisting, OpenMode::CreateIfMissing}) {
            const EngineError e = errorOf([&] { open(name, mode); });
            // The code is compared without a mask: these names must give plain SQLITE_CANTOPEN in
            // both modes.
            EXPECT_EQ(e.code(), SQLITE_CANTOPEN) << str(name);
            EXPECT_EQ(str(e.message()), "unable to open database file") << str(name);
            EXPECT_FALSE(Engine::instance().connected(name)) << str(name);
        }
    }
    ::close(sock);
    EXPECT_EQ(entries(tmp.path()), before);
    EXPECT_EQ(entries(QString::fromLatin1("/dev")), devices);

    // A link to a database is that database.
    const QString link = tmp.path("numora-link.db");
    ASSERT_TRUE(QFile::link(numora(), link));
    rawExec(link, "INSERT INTO NUMORA VALUES ('T', 'F', 1)");
    // The row was written through the link and is read through it, so links in general are not
    // refused, only those that lead to something other than a file.
    EXPECT_EQ(open(link).openTable("NUMORA").rows.size(), 1u);
}

TEST_F(SqliteDriverTest, AFailedCreationLeavesNoFileBehind) {
    const QString folder = tmp.path("sub");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString made = folder + QLatin1String("/new.db");
    const QString empty = writeTextFile(folder + QLatin1String("/empty.db"), QString());
    const QStringList before = entries(folder);

    // No file may grow: the new database cannot be written, as on a full disk.
    const auto underFullDisk = [](const std::function<void()>& call) {
        // Lowers the process's own file size limit to 0 while the call runs. The limit holds for
        // every file the process writes, so it has to be put back on both ways out before anything
        // else is written.
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit none = old;
        // Only the soft limit changes. Lowering the hard one could not be undone by an ordinary
        // user.
        none.rlim_cur = 0;
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that SQLite can report.
        const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &none);
        try {
            call();
        } catch (...) {
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::signal(SIGXFSZ, oldSignal);
            // Thrown again after the limit is restored, so that errorOf around it still receives
            // the EngineError.
            throw;
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldSignal);
    };
    const EngineError full =
        errorOf([&] { underFullDisk([&] { open(made, OpenMode::CreateIfMissing); }); });
    // A short write is SQLITE_FULL, a refused one an I/O error.
    EXPECT_TRUE((full.code() & 0xff) == SQLITE_FULL || (full.code() & 0xff) == SQLITE_IOERR)
        << full.code() << " " << str(full.message());
    EXPECT_FALSE(Engine::instance().connected(made));
    // The failed creation must take its new file away again; the listing also reveals a leftover
    // journal.
    EXPECT_EQ(entries(folder), before) << "a new file was left behind";

    // A file that was there stays, even an empty one (an empty database).
    underFullDisk([&] { open(empty, OpenMode::CreateIfMissing); });
    // An exception would have failed the test before this line, so opening the empty file
    // succeeded without needing to write to it.
    EXPECT_TRUE(Engine::instance().connected(empty));
    EXPECT_EQ(entries(folder), before);

    // A name in a folder that does not exist makes nothing.
    const QString deeper = folder + QLatin1String("/missing/new.db");
    const EngineError missing = errorOf([&] { open(deeper, OpenMode::CreateIfMissing); });
    EXPECT_EQ(missing.code(), SQLITE_CANTOPEN);
    EXPECT_EQ(entries(folder), before);

    // Without the limit the same creation makes a database at once.
    open(made, OpenMode::CreateIfMissing).execute(kNumora);
    // This also shows that the earlier failure left nothing in the engine that stands in the way
    // of the same name.
    EXPECT_EQ(rawColumn(made, "SELECT name FROM sqlite_master WHERE type = 'table'"),
              QStringList{"NUMORA"});
}

TEST_F(SqliteDriverTest, KindsComeFromDeclaredTypes) {
    const QString path = tmp.path("kinds.db");
    // One column for each spelling of a type, with varying case and spaces, such as varchar( 30 ).
    // The order has to match the table of expectations below, which is compared by position.
    rawExec(
        path,
        "CREATE TABLE KINDS (ID INTEGER PRIMARY KEY AUTOINCREMENT, S CHAR(50) NOT NULL,"
        " VC varchar( 30 ), CH CHARACTER(5), T TEXT, CL CLOB, M MEMO, I INTEGER, I2 INT,"
        " SI SMALLINT, W WORD, BI BIGINT, I8 INT8, R REAL, F FLOAT, D DOUBLE, MO MONEY,"
        " CU CURRENCY, N NUMERIC(10,2), DE DECIMAL, B BOOLEAN, BO BOOL, L LOGICAL, DA DATE,"
        " TI TIME, DT DATETIME, TS TIMESTAMP, BL BLOB, BY BYTES, BIN BINARY(8),"
        " VB VARBINARY, G GRAPHIC, UB UNSIGNED BIG INT, NV NVARCHAR(10), LB LONGBLOB,"
        " DP DOUBLE PRECISION, C0 CHAR, VC0 VARCHAR, NC NCHAR(4), CV CHARACTER VARYING(12),"
        " VT VARYING CHARACTER(7), TX TEXT(20), NT NATIVE CHARACTER, LT LONGTEXT, MT MEDIUMTEXT,"
        " NCL NCLOB, ST STRING, TZ TIMESTAMP WITH TIME ZONE, NU NUMBER(9), NONE_ )");
    rawExec(path, "CREATE TABLE PK (K CHAR(10) PRIMARY KEY, N INTEGER)");

    const struct {
        const char* name;
        FieldKind kind;
        int size;
        bool required;
        bool byValue = false;  // the declaration names no kind: the value's storage class decides
    } expected[] = {
        {"ID", FieldKind::AutoInc, 0, true},
        {"S", FieldKind::String, 50, true},
        {"VC", FieldKind::String, 30, false},
        {"CH", FieldKind::String, 5, false},
        {"T", FieldKind::String, 0, false},
        {"CL", FieldKind::Memo, 0, false},
        {"M", FieldKind::Memo, 0, false},
        {"I", FieldKind::Integer, 0, false},
        {"I2", FieldKind::Integer, 0, false},
        {"SI", FieldKind::Smallint, 0, false},
        {"W", FieldKind::Word, 0, false},
        {"BI", FieldKind::LargeInt, 0, false},
        {"I8", FieldKind::LargeInt, 0, false},
        {"R", FieldKind::Float, 0, false},
        {"F", FieldKind::Float, 0, false},
        {"D", FieldKind::Float, 0, false},
        {"MO", FieldKind::Currency, 0, false},
        {"CU", FieldKind::Currency, 0, false},
        {"N", FieldKind::BCD, 0, false},
        {"DE", FieldKind::BCD, 0, false},
        {"B", FieldKind::Boolean, 0, false},
        {"BO", FieldKind::Boolean, 0, false},
        {"L", FieldKind::Boolean, 0, false},
        {"DA", FieldKind::Date, 0, false},
        {"TI", FieldKind::Time, 0, false},
        {"DT", FieldKind::DateTime, 0, false},
        {"TS", FieldKind::DateTime, 0, false},
        {"BL", FieldKind::Blob, 0, false},
        {"BY", FieldKind::Bytes, 0, false},
        {"BIN", FieldKind::Bytes, 0, false},
        {"VB", FieldKind::Bytes, 0, false},
        {"G", FieldKind::Graphic, 0, false},
        // Others by SQLite's affinity rules.
        {"UB", FieldKind::LargeInt, 0, false},
        {"NV", FieldKind::String, 10, false},
        {"LB", FieldKind::Blob, 0, false},
        {"DP", FieldKind::Float, 0, false},
        // Text types are strings of their declared size, else unbounded.
        {"C0", FieldKind::String, 0, false},
        {"VC0", FieldKind::String, 0, false},
        {"NC", FieldKind::String, 4, false},
        {"CV", FieldKind::String, 12, false},
        {"VT", FieldKind::String, 7, false},
        {"TX", FieldKind::String, 20, false},
        {"NT", FieldKind::String, 0, false},
        {"LT", FieldKind::Memo, 0, false},
        {"MT", FieldKind::Memo, 0, false},
        {"NCL", FieldKind::Memo, 0, false},
        // Numeric affinity without a named kind, and no declared type at all.
        {"ST", FieldKind::Unknown, 0, false, true},
        {"TZ", FieldKind::Unknown, 0, false, true},
        {"NU", FieldKind::Unknown, 0, false, true},
        {"NONE_", FieldKind::Unknown, 0, false, true},
    };
    // Checks the same expectations for openTable and for query. The parameter untyped is the kind
    // wanted for the columns marked byValue, which changes with the row stored at the time; all
    // others must stay the same whatever the table holds.
    const auto checkColumns = [&](const std::vector<ColumnInfo>& columns, FieldKind untyped,
                                  const char* how) {
        // Guards the indexing of expected below. On a mismatch it leaves only the lambda, and the
        // test goes on with the next call.
        ASSERT_EQ(columns.size(), std::size(expected)) << how;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto& want = expected[i];
            const FieldKind kind = want.byValue ? untyped : want.kind;
            EXPECT_EQ(str(columns[i].name), want.name) << how;
            EXPECT_EQ(str(fieldKindName(columns[i].kind)), str(fieldKindName(kind)))
                << how << " " << want.name;
            EXPECT_EQ(columns[i].size, want.size) << how << " " << want.name;
            EXPECT_EQ(columns[i].required, want.required) << how << " " << want.name;
            // ID is the only key column and stands first.
            EXPECT_EQ(columns[i].primaryKey, i == 0) << how << " " << want.name;
        }
    };

    Database& db = open(path);
    // Asked for in lower case, so the name must be found regardless of case. With no row there is
    // no value to judge by, and the byValue columns stay Unknown.
    checkColumns(db.openTable("kinds").columns, FieldKind::Unknown, "empty table");
    checkColumns(db.query("SELECT * FROM KINDS").columns, FieldKind::Unknown, "empty query");
    rawExec(path, "INSERT INTO KINDS (S, ST, TZ, NU, NONE_) VALUES ('x', 'a', 'b', 'c', 'd')");
    checkColumns(db.openTable("KINDS").columns, FieldKind::String, "text row");
    // The old row is deleted so that the new one is the first value seen. Numeric affinity turns
    // the text '42' in ST into the integer 42, so it is expected as LargeInt; NONE_ has no such
    // affinity and gets a real integer.
    rawExec(path,
            "DELETE FROM KINDS;"
            " INSERT INTO KINDS (S, ST, TZ, NU, NONE_) VALUES ('x', '42', 42, 42, 42)");
    checkColumns(db.query("SELECT * FROM KINDS").columns, FieldKind::LargeInt, "integer row");
    // The same conversion for a fraction: '2.5' in TZ is stored as the real number 2.5, which
    // makes the column Float.
    rawExec(path,
            "DELETE FROM KINDS;"
            " INSERT INTO KINDS (S, ST, TZ, NU, NONE_) VALUES ('x', 2.5, '2.5', 2.5, 2.5)");
    checkColumns(db.openTable("KINDS").columns, FieldKind::Float, "real row");

    // A primary key of a rowid table is required though SQLite lets NULL in.
    const std::vector<ColumnInfo> pk = db.openTable("PK").columns;
    ASSERT_EQ(pk.size(), 2u);
    EXPECT_TRUE(pk[0].required && pk[0].primaryKey);
    EXPECT_FALSE(pk[1].required || pk[1].primaryKey);
}

TEST_F(SqliteDriverTest, MinAndMaxReportTheKindOfTheirColumn) {
    Database& db = open(numora());
    // NUMORA is empty, so each statement returns one row holding NULL. The value tells nothing
    // about the kind, and SQLite reports no declared type for an expression, so the kind and size
    // of a plain MIN or MAX can come only from the column named inside it.
    const struct {
        const char* sql;
        FieldKind kind;
        int size;
    } cases[] = {
        {"SELECT MAX(GEN) FROM NUMORA", FieldKind::Integer, 0},
        {"select max( gen ) from numora;", FieldKind::Integer, 0},
        {"SELECT MIN(\"GEN\") AS m FROM main.NUMORA n WHERE 1 = 1", FieldKind::Integer, 0},
        {"SELECT MAX(n.GEN) FROM NUMORA AS n", FieldKind::Integer, 0},
        {"SELECT MAX(TABLENAME) FROM NUMORA", FieldKind::String, 50},
        {"SELECT MAX(GEN) FROM NUMORA -- largest\n", FieldKind::Integer, 0},
        // Not a bare MIN or MAX of one table's column: by the value, here NULL.
        {"SELECT MAX(GEN) + 1 FROM NUMORA", FieldKind::Unknown, 0},
        {"SELECT MAX(a.GEN) FROM NUMORA a, NUMORA b", FieldKind::Unknown, 0},
        {"SELECT MAX(GEN) FROM (SELECT GEN FROM NUMORA)", FieldKind::Unknown, 0},
        {"SELECT MAX(GEN) FROM NUMORA JOIN NUMORA USING (GEN)", FieldKind::Unknown, 0},
    };
    for (const auto& c : cases) {
        const ResultSet result = db.query(QString::fromUtf8(c.sql));
        ASSERT_EQ(result.columns.size(), 1u) << c.sql;
        EXPECT_EQ(str(fieldKindName(result.columns[0].kind)), str(fieldKindName(c.kind))) << c.sql;
        EXPECT_EQ(result.columns[0].size, c.size) << c.sql;
        ASSERT_EQ(result.rows.size(), 1u) << c.sql;
        // A NULL must arrive as an invalid QVariant even where the column has a known kind.
        EXPECT_FALSE(result.rows[0][0].isValid()) << c.sql;
    }

    // Other result columns without a declared type go by their first value.
    const ResultSet values = db.query("SELECT 1, 2.5, 'x', x'00', NULL");
    // None of these five literals has a declaration, so each kind follows from the storage class
    // of its value; the NULL leaves its column Unknown.
    std::vector<FieldKind> kinds;
    for (const ColumnInfo& column : values.columns)
        kinds.push_back(column.kind);
    EXPECT_EQ(kinds,
              (std::vector<FieldKind>{FieldKind::LargeInt, FieldKind::Float, FieldKind::String,
                                      FieldKind::Blob, FieldKind::Unknown}));
    EXPECT_EQ(values.rows.at(0), (std::vector<QVariant>{qint64(1), 2.5, QString("x"),
                                                        QByteArray(1, '\0'), QVariant()}));
}

TEST_F(SqliteDriverTest, RowsRoundTripWithTheirValuesStoredLiterally) {
    const QString path = numora();
    Database& db = open(path);
    TableData t = db.openTable("numora");
    EXPECT_EQ(t.table, "NUMORA");
    EXPECT_TRUE(t.rows.empty());

    // Holds both kinds of quote and a complete statement. Pasted into SQL text it would break the
    // insert or drop the table; it must come back as plain text.
    const QString tricky = "O'Brien\"; DROP TABLE NUMORA; --";
    const TableRow row = db.insertRow(t, {tricky, "x'); DELETE FROM NUMORA;", 7});
    // insertRow returns the row as the database holds it, not as it was passed: the int 7 comes
    // back as a qint64.
    EXPECT_EQ(row.values, (std::vector<QVariant>{tricky, "x'); DELETE FROM NUMORA;", qint64(7)}));
    EXPECT_EQ(rawColumn(path, "SELECT TABLENAME FROM NUMORA"), QStringList{tricky});

    const TableRow second = db.insertRow(t, {"OTHER", "F", QVariant()});
    EXPECT_EQ(second.values, (std::vector<QVariant>{"OTHER", "F", QVariant()}));
    // The row returned by the insert is enough to find it again, without reading the table anew.
    // The result carries the new values and is the one to use from here on.
    const TableRow moved = db.updateRow(t, row, {"T2", "F2", 8});
    EXPECT_EQ(moved.values, (std::vector<QVariant>{"T2", "F2", qint64(8)}));

    t = db.openTable("NUMORA");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].values, (std::vector<QVariant>{"T2", "F2", qint64(8)}));
    // A row returned by a write must have the same locator as one read from the table, so that
    // either can be used for the next change.
    EXPECT_EQ(t.rows[0].locator, moved.locator);
    EXPECT_EQ(t.rows[0].locator.typeId(), QMetaType::LongLong) << "a keyed row costs its rowid";
    EXPECT_EQ(t.rows[1].values, second.values);

    db.deleteRow(t, moved);
    // Both calls use a row that has just been deleted. Each must report this instead of quietly
    // changing nothing, and OTHER must survive them.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] {
                 db.updateRow(t, moved, {"T3", "F3", 9});
             },
             [&] { db.deleteRow(t, moved); },
         }) {
        const EngineError gone = errorOf(call);
        EXPECT_EQ(str(gone.message()), "The row was changed or deleted by another user");
    }
    EXPECT_EQ(rawColumn(path, "SELECT TABLENAME FROM NUMORA"), QStringList{"OTHER"});
}

TEST_F(SqliteDriverTest, RowsAreFoundAgainWhateverTheirKey) {
    // An INTEGER PRIMARY KEY is the rowid, so changing it moves the row; a
    // column may take the name rowid; a WITHOUT ROWID table has none at all.
    const char* const tables[] = {
        "CREATE TABLE R (K INTEGER PRIMARY KEY, V TEXT)",
        "CREATE TABLE R (rowid TEXT, K INTEGER, V TEXT)",
        "CREATE TABLE R (K INTEGER NOT NULL, V TEXT, PRIMARY KEY (K)) WITHOUT ROWID",
    };
    int n = 0;
    for (const char* ddl : tables) {
        const QString path = tmp.path(QString("r%1.db").arg(n++));
        rawExec(path, ddl);
        Database& db = open(path);
        const TableData t = db.openTable("R");
        // Only the second table has three columns, the first of them its own text column called
        // rowid, which hides SQLite's rowid under that name.
        const bool withRowidColumn = t.columns.size() == 3;
        const auto values = [&](int k, const char* v) {
            std::vector<QVariant> row;
            if (withRowidColumn)
                row.push_back(QString("r%1").arg(k));
            row.push_back(k);
            row.push_back(QString::fromUtf8(v));
            return row;
        };
        // Integers are stored in 64 bits, so the expected row has qint64 where an int was passed
        // in; the other values stay as they are.
        const auto stored = [&](int k, const char* v) {
            std::vector<QVariant> row = values(k, v);
            for (QVariant& value : row)
                if (value.typeId() == QMetaType::Int)
                    value = qint64(value.toInt());
            return row;
        };
        const TableRow a = db.insertRow(t, values(1, "a"));
        const TableRow b = db.insertRow(t, values(2, "b"));
        EXPECT_EQ(a.values, stored(1, "a")) << ddl;
        // Changes the key from 2 to 5. Where the key is the rowid or the only way to reach the
        // row, the old locator no longer fits, so the returned row must carry the new one; it is
        // compared with a fresh read below.
        const TableRow b2 = db.updateRow(t, b, values(5, "b2"));
        EXPECT_EQ(b2.values, stored(5, "b2")) << ddl;
        // Deletes by the row that insertRow returned. The single row left afterwards must be the
        // updated one, so the delete hit the right row.
        db.deleteRow(t, a);
        const TableData after = db.openTable("R");
        ASSERT_EQ(after.rows.size(), 1u) << ddl;
        EXPECT_EQ(after.rows[0].values, stored(5, "b2")) << ddl;
        EXPECT_EQ(after.rows[0].locator, b2.locator) << ddl;
    }
}

TEST_F(SqliteDriverTest, RowsWithoutKeyAreFoundByEveryValueAsStored) {
    // 'TRUE' reads as true and '2024-01-02T10:00' as a date and time: the row
    // is found by what is stored, not by those values written back. NULL
    // matches NULL.
    const QString path = tmp.path("nokey.db");
    rawExec(path,
            "CREATE TABLE N (B BOOLEAN, DT DATETIME, V TEXT);"
            "INSERT INTO N VALUES ('TRUE', '2024-01-02T10:00', NULL), (0, NULL, 'last')");
    Database& db = open(path);
    const TableData t = db.openTable("N");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].values[0], QVariant(true));
    // Passes back the values as they were read, true and a date and time, though the file holds
    // the texts 'TRUE' and '2024-01-02T10:00'. A search by the converted values would not match
    // them.
    const TableRow first = db.updateRow(t, t.rows[0], {true, t.rows[0].values[1], "written"});
    EXPECT_EQ(first.values[2], QVariant("written"));
    EXPECT_EQ(rawColumn(path, "SELECT V FROM N WHERE rowid = 1"), QStringList{"written"});

    // The last row goes and another takes its rowid: the stale row finds nothing.
    rawExec(path, "DELETE FROM N WHERE V = 'last'; INSERT INTO N VALUES (0, NULL, 'other')");
    // SQLite gives a new row the highest rowid plus one. With row 2 deleted the highest is 1, so
    // 'other' becomes row 2 again, and a search by rowid alone would wrongly accept the stale row.
    EXPECT_EQ(rawColumn(path, "SELECT rowid FROM N WHERE V = 'other'"), QStringList{"2"});
    // The first two calls use the row that held 'last', while row 2 now holds 'other'. The third
    // uses the first row as it was read, with NULL in V, where 'written' is stored now.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] {
                 db.updateRow(t, t.rows[1], {false, QVariant(), "stale"});
             },
             [&] { db.deleteRow(t, t.rows[1]); },
             [&] { db.deleteRow(t, t.rows[0]); },  // changed since it was read
         })
        EXPECT_EQ(str(errorOf(call).message()), "The row was changed or deleted by another user");
    EXPECT_EQ(rawColumn(path, "SELECT V FROM N ORDER BY rowid"), (QStringList{"written", "other"}));
    // The row returned by updateRow holds the values as last written, so it still matches where
    // the one read earlier does not.
    db.deleteRow(t, first);
    EXPECT_EQ(rawColumn(path, "SELECT V FROM N"), QStringList{"other"});
}

TEST_F(SqliteDriverTest, ValuesOfEveryKindRoundTrip) {
    const QString path = tmp.path("values.db");
    rawExec(path,
            "CREATE TABLE V (DA DATE, TI TIME, DT DATETIME, B BOOLEAN, BL BLOB, R REAL,"
            " BI BIGINT, N NUMERIC(10,2), CU MONEY, E TEXT)");
    Database& db = open(path);
    const TableData t = db.openTable("V");
    const QDate date(2024, 2, 29);
    const QTime time(23, 59, 58);
    const QDateTime stamp(date, time);
    const QByteArray bytes("a\0b", 3);
    // The values include a zero byte inside the blob, a number too large for 32 bits (1 shifted by
    // 40 is 1099511627776) and a null QString. The last must be stored as empty text: as NULL it
    // would come back as an invalid QVariant and the comparison would fail.
    const TableRow row = db.insertRow(
        t, {date, time, stamp, true, bytes, 1.5, qint64(1) << 40, 12.5, qint64(3), QString()});
    EXPECT_EQ(row.values, (std::vector<QVariant>{date, time, stamp, true, bytes, 1.5,
                                                 qint64(1) << 40, 12.5, qint64(3), QString("")}));
    // Joined in SQL, so that the stored text itself is seen and not the engine's conversion of it.
    // Dates and times are kept in ISO form with a space between them, and true as 1.
    EXPECT_EQ(rawColumn(path, "SELECT DA || '|' || TI || '|' || DT || '|' || B FROM V"),
              QStringList{"2024-02-29|23:59:58|2024-02-29 23:59:58|1"});

    // Stored text that is no date stays as it was; so does a NULL.
    rawExec(path, "INSERT INTO V (DA, TI, DT, B) VALUES ('someday', '25:00', 'soon', 0)");
    const TableData all = db.openTable("V");
    ASSERT_EQ(all.rows.size(), 2u);
    // Hour 25 is out of range, so '25:00' stays text like the two words. The stored 0 reads as
    // false, and the six columns the insert did not name are NULL.
    EXPECT_EQ(all.rows[1].values,
              (std::vector<QVariant>{QString("someday"), QString("25:00"), QString("soon"), false,
                                     QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                     QVariant()}));
}

TEST_F(SqliteDriverTest, OpeningAMissingTableGivesTheEnginesText) {
    Database& db = open(numora());
    const EngineError e = errorOf([&] { db.openTable("NOSUCH"); });
    // The plain code and SQLite's own wording are expected, with the table name spelled as it was
    // asked for.
    EXPECT_EQ(e.code(), SQLITE_ERROR);
    EXPECT_EQ(str(e.message()), "no such table: NOSUCH");
}

TEST_F(SqliteDriverTest, OneStatementAtATime) {
    const QString path = numora();
    Database& db = open(path);
    // Trailing semicolons, spaces and comments hold no second statement, so these must all run and
    // give their one row.
    for (const char* sql :
         {"SELECT 1;", "  SELECT 1 ;  ; ", "SELECT 1; -- done", "/* c */ SELECT 1"})
        EXPECT_EQ(db.query(QString::fromUtf8(sql)).rows.size(), 1u) << sql;

    // Whatever follows the first statement makes the text invalid, even when it is no SQL at all:
    // the last case must give the same message and not a syntax error.
    for (const char* sql : {"SELECT 1; SELECT 2", "SELECT 1; DROP TABLE NUMORA",
                            "CREATE TABLE A (X); DROP TABLE NUMORA", "SELECT 1; garbage"}) {
        const EngineError e = errorOf([&] { db.execute(QString::fromUtf8(sql)); });
        EXPECT_EQ(str(e.message()), "Only one SQL statement can be run at a time") << sql;
        EXPECT_THROW(db.query(QString::fromUtf8(sql)), EngineError) << sql;
    }
    // Neither was table A created nor NUMORA dropped, so the text is refused before its first
    // statement runs, not after it.
    EXPECT_EQ(rawColumn(path, "SELECT name FROM sqlite_master WHERE type = 'table'"),
              QStringList{"NUMORA"});
    // A text of blanks and semicolons has nothing to run and gets a message of its own instead of
    // passing as a success.
    EXPECT_EQ(str(errorOf([&] { db.execute("  ;  "); }).message()), "No SQL statement to run");
}

}  // namespace
