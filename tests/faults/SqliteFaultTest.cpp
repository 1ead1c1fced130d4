/*
 * Posts generator rows against SQLite files that are locked, read-only, replaced, deleted or not
 * databases at all, and checks the error raised, the state of the table and what is left on disk.
 * The fixture hooks the lookup into BeforePost, so a post first sets GEN to the highest value of
 * the named column plus one and then writes the row. post() turns an engine error into text and
 * leaves the pending row alone, which lets a test post it again or cancel it. stored() then shows
 * what reached the database.
 */
#include "classlib/DataFixture.h"
#include "classlib/TQuery.h"
#include "classlib/TTable.h"
#include "forms/GeneratorLookup.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// An unreadable file gives the same empty array as an empty one.
QByteArray fileBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the whole folder that holds the file, so a journal left beside it shows up. Sorting by
// name makes two listings comparable with ==.
QStringList folderEntries(const QString& file) {
    return QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files, QDir::Name);
}

// The generator table with one row and the tables its rows name, posted
// through the lookup the way the main window posts.
class SqliteFaults : public DataTest {
protected:
    void SetUp() override {
        // Has to run first, since the statements below already use db.
        DataTest::SetUp();
        sql(db, QStringLiteral(
                    "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
                    " PRIMARY KEY(TABLENAME));"
                    "INSERT INTO NUMORA VALUES('A', 'ID', 1);"
                    "CREATE TABLE A(ID INTEGER); INSERT INTO A VALUES(41);"
                    "CREATE TABLE ORDERS(ORDERNO INTEGER); INSERT INTO ORDERS VALUES(5011);"));
        table.SetDatabaseName(db);
        table.SetTableName(QStringLiteral("NUMORA"));
        // The handler runs inside Post, ahead of the write, so an error from the lookup leaves
        // through Post just as a write error does and post() catches both.
        table.BeforePost = [this](TDataSet* ds) {
            GeneratorLookup::SetGeneratorValue(*ds, &owner);
        };
    }
    void TearDown() override {
        // The table is a member and outlives TearDown, so it is closed by hand before the base
        // class clears up.
        table.Close();
        DataTest::TearDown();
    }

    // Gives the rows as one string, such as 'A:ID:1,ORDERS:ORDERNO:5012'. IFNULL matters: a null
    // GEN would make the whole concatenation null, and group_concat would leave the row out. It
    // needs a readable database, so it is called before the other connection locks the file or
    // after it lets go.
    QString stored() const {
        return scalar(db,
                      QStringLiteral("SELECT group_concat(TABLENAME || ':' || FIELDNAME || ':' ||"
                                     " IFNULL(GEN, 'NULL'), ',') FROM"
                                     " (SELECT * FROM NUMORA ORDER BY TABLENAME)"));
    }

    // A new row naming ORDERS, or the existing row edited.
    void startRow(bool inserting) {
        if (inserting) {
            table.Append();
            // Lower case on purpose: the row is expected to read 'ORDERS' after a post, even one
            // whose lookup could not read the database.
            table.Fields(0)->SetAsString(QStringLiteral("orders"));
            table.Fields(1)->SetAsString(QStringLiteral("ORDERNO"));
        } else {
            table.Edit();
            // The value the row already has, so the edit leaves the names as they are and only GEN
            // can change.
            table.Fields(1)->SetAsString(QStringLiteral("ID"));
        }
    }

    // Posts and returns the engine's error, or nothing when the post went through.
    std::optional<QString> post() {
        // Catches EDBEngineError alone; another exception type passes through and fails the test.
        try {
            table.Post();
        } catch (const EDBEngineError& e) {
            return e.Message();
        }
        return std::nullopt;
    }

    // Declared before the table, which takes its address and is destroyed first.
    TComponent owner;
    TTable table{&owner};
};

// A second connection takes the lock after the table has opened, the post fails, the lock goes,
// and the same pending row is posted again without being touched.
TEST_F(SqliteFaults, LockedDatabaseKeepsTheRowAndTheSamePostSucceedsLater) {
    struct Case {
        const char* lock;  // what the other connection holds
        bool inserting;
        // Tells how far the post got. With ORDERS at 5011, an insert whose lookup worked shows
        // 5012; one whose lookup failed still shows an empty GEN.
        const char* genWhileLocked;  // GEN in the row after the failed post
        const char* storedAfter;
    } cases[] = {
        // No reading at all: the lookup itself fails.
        {"BEGIN EXCLUSIVE", true, "", "A:ID:1,ORDERS:ORDERNO:5012"},
        {"BEGIN EXCLUSIVE", false, "1", "A:ID:42"},
        // Reading is allowed: the lookup works and the write fails.
        {"BEGIN IMMEDIATE", true, "5012", "A:ID:1,ORDERS:ORDERNO:5012"},
        {"BEGIN IMMEDIATE", false, "42", "A:ID:42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lock) + (c.inserting ? ", insert" : ", edit"));
        // Puts back the single row A:ID:1, whatever the previous case posted; reopening makes the
        // table read it.
        sql(db, QStringLiteral("DELETE FROM NUMORA; INSERT INTO NUMORA VALUES('A', 'ID', 1)"));
        table.Close();
        table.Open();
        const QString before = stored();

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
        // EXCLUSIVE and IMMEDIATE take their lock at once, where a plain BEGIN would wait for the
        // first statement and leave nothing locked here.
        ASSERT_EQ(sqlite3_exec(other, c.lock, nullptr, nullptr, nullptr), SQLITE_OK);
        startRow(c.inserting);
        EXPECT_EQ(post(), QStringLiteral("database is locked"));
        EXPECT_EQ(table.State(), c.inserting ? TDataSetState::dsInsert : TDataSetState::dsEdit);
        // The pending new row counts as a record, hence 2 on insert.
        EXPECT_EQ(table.RecordCount(), c.inserting ? 2 : 1);
        EXPECT_EQ(table.Fields(0)->AsString(),
                  c.inserting ? QStringLiteral("ORDERS") : QStringLiteral("A"));
        EXPECT_EQ(table.Fields(1)->AsString(),
                  c.inserting ? QStringLiteral("ORDERNO") : QStringLiteral("ID"));
        EXPECT_EQ(table.Fields(2)->AsString(), QString::fromLatin1(c.genWhileLocked));
        // The lock must go before stored() is called, as an exclusive one would block that read
        // too.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);

        EXPECT_EQ(stored(), before) << "the failed post wrote something";
        // The handler runs again here. For the edit under IMMEDIATE, GEN already holds 42 from the
        // failed post, yet the result is 42 and not 43, because the number comes from A.ID (41 +
        // 1) and not from the old GEN.
        EXPECT_EQ(post(), std::nullopt);
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(stored(), QString::fromLatin1(c.storedAfter));
    }
}

TEST_F(SqliteFaults, LargestValueOfATextColumnConvertsAsText) {
    // The largest value read as an integer, or the class and message of the error.
    const auto largest = [&](const QString& statement) {
        TQuery q(nullptr);
        q.SetDatabaseName(db);
        q.SQL() << statement;
        try {
            q.Open();
            return QString::number(q.Fields(0)->AsInteger());
        } catch (const Exception& e) {
            // The class name goes in front so that a text that does not convert (EConvertError)
            // can be told from a field that refuses integers altogether (EDatabaseError).
            return QString::fromLatin1(e.ClassName()) + QStringLiteral(": ") + e.Message();
        }
    };
    // Each case holds its value in a table of its own.
    const struct Case {
        // The declared type decides how the result reads as an integer: the text types convert
        // '41', while MEMO refuses the very same value.
        const char* declared;
        const char* value;  // as SQL
        const char* select;
        const char* outcome;
    } cases[] = {
        {"TEXT", "'41'", "MAX(V)", "41"},
        {"CHAR", "'41'", "MAX(V)", "41"},
        {"VARCHAR", "'41'", "MAX(V)", "41"},
        {"NCHAR(5)", "'41'", "MAX(V)", "41"},
        {"NVARCHAR(5)", "'41'", "MAX(V)", "41"},
        {"CHARACTER VARYING(5)", "'41'", "MAX(V)", "41"},
        {"TEXT", "'4x'", "MAX(V)", "EConvertError: '4x' is not a valid integer value"},
        // Numeric affinity keeps '41' as an integer and 'abc' as text.
        {"STRING", "'41'", "MAX(V)", "41"},
        {"STRING", "'abc'", "MAX(V)", "EConvertError: 'abc' is not a valid integer value"},
        {"TIMESTAMP WITH TIME ZONE", "'2024-01-02 10:00:00+01'", "MAX(V)",
         "EConvertError: '2024-01-02 10:00:00+01' is not a valid integer value"},
        // No declared type for the result: an expression.
        {"TEXT", "'41'", "MAX(V || '')", "41"},
        {"INTEGER", "41", "MAX(V)", "41"},
        {"MEMO", "'41'", "MAX(V)", "EDatabaseError: Cannot access field 'MAX(V)' as type Integer"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + " " + c.value + " " + c.select);
        // Names run K1, K2 and so on, because all cases share one database and creating the same
        // table twice would fail.
        const QString name = QStringLiteral("K%1").arg(++n);
        sql(db, QStringLiteral("CREATE TABLE %1(V %2); INSERT INTO %1 VALUES(%3);")
                    .arg(name, QLatin1String(c.declared), QLatin1String(c.value)));
        EXPECT_EQ(largest(QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(c.select), name)),
                  QString::fromLatin1(c.outcome));
    }

    // A view's columns, and the generator itself over a TEXT column.
    sql(db, QStringLiteral("CREATE TABLE T(V TEXT); INSERT INTO T VALUES('41');"
                           "CREATE VIEW W AS SELECT V, V || '' AS E FROM T;"
                           "UPDATE NUMORA SET TABLENAME = 'T'"));
    // In the view, V leads back to the TEXT column while E is an expression without a declared
    // type; both have to read as 41.
    EXPECT_EQ(largest(QStringLiteral("SELECT MAX(V) FROM W")), QStringLiteral("41"));
    EXPECT_EQ(largest(QStringLiteral("SELECT MAX(E) FROM W")), QStringLiteral("41"));
    EXPECT_EQ(largest(QStringLiteral("SELECT E FROM W")), QStringLiteral("41"));
    // Opened only now, after the row was renamed to 'T', so the table reads the new name. The
    // lookup then takes the text '41' from T.V and stores the number 42.
    table.Open();
    table.Edit();
    table.Fields(1)->SetAsString(QStringLiteral("V"));
    EXPECT_EQ(post(), std::nullopt);
    EXPECT_EQ(stored(), QStringLiteral("T:V:42"));

    // The column is a string of unbounded size: a long text goes in whole.
    TTable text(nullptr);
    text.SetDatabaseName(db);
    text.SetTableName(QStringLiteral("T"));
    text.Open();
    EXPECT_STREQ(text.Fields(0)->ClassName(), "TStringField");
    // 10 characters repeated 30 times, so 300 in all.
    const QString longText = QStringLiteral("0123456789").repeated(30);
    text.Append();
    text.Fields(0)->SetAsString(longText);
    text.Post();
    EXPECT_EQ(text.Fields(0)->AsString(), longText);
    // Asks the database itself, where a cut on the way in would show. MAX picks the new row over
    // '41', whose length is 2.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT MAX(length(V)) FROM T")), QStringLiteral("300"));
}

// Swaps the file under an open connection and then removes it. A connection stays with the file it
// opened, so going on with the old one would still show the single row A.
TEST_F(SqliteFaults, KeptConnectionFollowsTheFileAtItsName) {
    // Without the lookup the post writes the 9 set below. The replacement database has no table B
    // for a lookup to read.
    table.BeforePost = nullptr;
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
    ASSERT_TRUE(engine::Engine::instance().connected(db));

    // Another database renamed over the file: the name now leads to it.
    const QString other = path(QStringLiteral("other.db"));
    sql(other, QStringLiteral("CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30),"
                              " GEN INTEGER, PRIMARY KEY(TABLENAME));"
                              "INSERT INTO NUMORA VALUES('B', 'X', 7);"
                              "INSERT INTO NUMORA VALUES('C', 'Y', 8);"));
    // On POSIX systems std::rename replaces an existing file, which QFile::rename refuses to do.
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(db).constData()),
              0);
    table.Close();
    table.Open();
    ASSERT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("B"));
    table.Edit();
    table.Fields(2)->SetAsInteger(9);
    EXPECT_EQ(post(), std::nullopt);
    EXPECT_EQ(stored(), QStringLiteral("B:X:9,C:Y:8"));

    // The file deleted: the name names nothing, and nothing is made for it.
    table.Close();
    ASSERT_TRUE(QFile::remove(db));
    EXPECT_TRUE(throwsWith([&] { table.Open(); }, "EDBEngineError",
                           QStringLiteral("unable to open database file")));
    EXPECT_FALSE(table.Active());
    // SQLite's default way of opening creates a missing file, so the absence of one is checked as
    // well as the error.
    EXPECT_FALSE(QFile::exists(db));
}

TEST_F(SqliteFaults, FileThatMayOnlyBeReadOpensInTheMainEditionOnlyAndStaysUnchanged) {
    // Permission bits bind an ordinary user only; run as root, the writes below would go through.
    ASSERT_TRUE(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // The contents and the folder listing are taken before the first open, as the state to compare
    // with.
    const QByteArray bytes = fileBytes(db);
    const QStringList files = folderEntries(db);

    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
    for (const bool inserting : {true, false}) {
        SCOPED_TRACE(inserting ? "insert" : "edit");
        startRow(inserting);
        // Reading is allowed, so the lookup succeeds and the refusal comes from the write.
        EXPECT_EQ(post(), QStringLiteral("attempt to write a readonly database"));
        EXPECT_EQ(table.State(), inserting ? TDataSetState::dsInsert : TDataSetState::dsEdit);
        EXPECT_EQ(table.Fields(1)->AsString(),
                  inserting ? QStringLiteral("ORDERNO") : QStringLiteral("ID"));
        // Drops the refused row, so that the next round starts from a table with nothing pending.
        table.Cancel();
    }
    table.Close();
    EXPECT_EQ(fileBytes(db), bytes);

    // Stopped before the edition changes, so the next Open makes its connection under the new
    // edition. There the open itself is refused, not just the write.
    Session::StopEngine();
    Edition::setCurrent(Edition::vorlane());
    EXPECT_TRUE(throwsWith([&] { table.Open(); }, "EDBEngineError",
                           QStringLiteral("attempt to write a readonly database")));
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(fileBytes(db), bytes);
    EXPECT_EQ(folderEntries(db), files) << "a journal or other file was left behind";
}

// Tries plain text, a valid header followed by junk, and zeros. The last has 4096 bytes because
// SQLite takes a file of no length for a new, empty database.
TEST_F(SqliteFaults, FileThatIsNoDatabaseRefusesOpenAndCreationAndStaysUnchanged) {
    // The signature is 16 bytes: these 15 characters and a zero byte, which has to be appended
    // because the constructor stops at the terminator. With the 4080 bytes of junk the file comes
    // to 4096.
    QByteArray header("SQLite format 3");
    header.append('\0');
    for (int i = 0; i < 4080; ++i)
        header.append(char((i * 7919) % 251));
    const struct Case {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"text", QByteArray("TABLENAME;FIELDNAME;GEN\nORDERS;ORDERNO;5012\n").repeated(20)},
        {"header", header},
        {"zeros", QByteArray(4096, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".db"));
        {
            // The inner block closes the file, and so flushes it, before the engine opens it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(c.content), c.content.size());
        }
        const QStringList files = folderEntries(file);

        TTable t(nullptr);
        t.SetDatabaseName(file);
        t.SetTableName(QStringLiteral("NUMORA"));
        EXPECT_TRUE(throwsWith([&] { t.Open(); }, "EDBEngineError",
                               QStringLiteral("file is not a database")));
        EXPECT_FALSE(t.Active());

        // Creating a table needs no NUMORA to exist, so a refusal here is about the file itself.
        TQuery create(nullptr);
        create.SetDatabaseName(file);
        create.SQL() << QStringLiteral(
            "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
            " PRIMARY KEY(TABLENAME))");
        EXPECT_TRUE(throwsWith([&] { create.ExecSQL(); }, "EDBEngineError",
                               QStringLiteral("file is not a database")));

        EXPECT_EQ(fileBytes(file), c.content);
        EXPECT_EQ(folderEntries(file), files);
        EXPECT_FALSE(engine::Engine::instance().connected(file)) << "a failed connection was kept";
    }
}

}  // namespace
