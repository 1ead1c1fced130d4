/*
 * Checks that writes through a TTable reach exactly the row that was read, or fail without
 * touching any other. A test builds its table over a separate connection with other(), opens it
 * with open(), lets other() or a trigger change rows behind the dataset's back, and then compares
 * the dataset with what value() reads from the database. RowWrites runs each of its cases on
 * SQLite and on PostgreSQL, chosen by the test parameter. The last test needs the server and
 * covers columns whose numbers the server generates.
 */
#include "DataFixture.h"
#include "classlib/TQuery.h"
#include "classlib/TTable.h"
#include "support/ScriptedDialogs.h"

#include <QRegularExpression>

#include <functional>
#include <vector>

namespace {

// Expected both when the row is gone and when it still exists with other values; the message does
// not tell the two apart.
const QString kGone = QStringLiteral("The row was changed or deleted by another user");

// Row writes through a TTable, the same cases on the standard driver (an
// SQLite file) and on the PostgreSQL test server.
class RowWrites : public DataTest, public ::testing::WithParamInterface<bool> {
protected:
    // PgServer::get() can return null, so the login is scripted only when there is a server.
    // REQUIRE_ENGINE then settles in the test body whether the test can run.
    void SetUp() override {
        DataTest::SetUp();
        if (!onServer())
            return;
        server = PgServer::get();
        if (server)
            dialogs.answerLogin(server->user, server->password);
    }
    // The table is a member and would outlive the base class's TearDown, so it is closed first.
    void TearDown() override {
        table.Close();
        DataTest::TearDown();
    }

    // The test parameter: false stands for the SQLite file, true for the PostgreSQL server.
    bool onServer() const { return GetParam(); }
    QString database() const { return onServer() ? QString::fromLatin1(kPgAlias) : db; }

    // A table of the test's own: tests may run side by side on the one server.
    QString tableName() const {
        if (!onServer())
            return QStringLiteral("T");
        // The test's name contains a slash before the engine suffix, which an unquoted SQL name
        // cannot hold. APostShowsTheRowAsStored/Postgres becomes
        // rows_apostshowstherowasstored_postgres; lower case matches how PostgreSQL folds unquoted
        // names.
        return QStringLiteral("rows_") +
               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                   .toLower()
                   .replace(QLatin1Char('/'), QLatin1Char('_'));
    }

    // Runs statements from a connection of their own, as another program
    // would; `T` stands for the test's table.
    void other(QString statements) const {
        // The word boundaries leave TABLENAME alone, and T_tidy as well, since an underscore
        // counts as part of a word. A T standing alone inside a quoted value would be replaced
        // too.
        statements.replace(QRegularExpression(QStringLiteral("\\bT\\b")), tableName());
        // Uses server without a check, so on the server REQUIRE_ENGINE has to come before the
        // first call.
        if (onServer())
            server->exec(statements);
        else
            sql(db, statements);
    }

    // The first column of the first row, as text; "" for no row.
    QString value(QString query) const {
        query.replace(QRegularExpression(QStringLiteral("\\bT\\b")), tableName());
        TQuery q(nullptr);
        q.SetDatabaseName(database());
        q.SQL().append(query);
        q.Open();
        // Trimmed because PostgreSQL pads CHAR columns with blanks up to their declared length.
        return q.IsEmpty() ? QString() : q.Fields(0)->AsString().trimmed();
    }

    // Where the engine keeps the row physically (rowid or ctid), to show it is reused.
    QString placeOf(const QString& name) const {
        return value((onServer() ? QStringLiteral("SELECT ctid::text FROM T WHERE TABLENAME = '%1'")
                                 : QStringLiteral("SELECT rowid FROM T WHERE TABLENAME = '%1'"))
                         .arg(name));
    }

    void open() {
        table.SetDatabaseName(database());
        table.SetTableName(tableName());
        table.Open();
    }

    // Makes the first record whose first field equals name the current one. FAIL leaves only this
    // function, so after a miss the test itself carries on, standing on the last record tried.
    void moveTo(const QString& name) {
        for (int row = 0; row < table.RecordCount(); ++row) {
            table.MoveTo(row);
            if (table.Fields(0)->AsString().trimmed() == name)
                return;
        }
        FAIL() << "no row " << name.toStdString();
    }

    ScriptedDialogs dialogs;
    // Stays null in the SQLite runs and when there is no test server.
    const PgServer* server = nullptr;
    TTable table{nullptr};
};

// A macro and not a function, because GoogleTest's skips and fatal failures return only from the
// function they stand in. The do-while makes it a single statement that takes a semicolon.
#define REQUIRE_ENGINE()          \
    do {                          \
        if (onServer())           \
            VORLANE_REQUIRE_PG(); \
    } while (0)

// The dataset keeps its copy of PARTS while another connection replaces or changes that row.
// Writing the old copy must then fail, with and without a primary key, and a row that did not
// change must still accept writes afterwards.
TEST_P(RowWrites, AStaleRowIsNeitherWrittenNorDeletedAndNoOtherRowIsTouched) {
    REQUIRE_ENGINE();
    const struct {
        const char* what;
        bool keyed;
        bool replaced;  // deleted and another row inserted, else changed in place
        bool deleting;  // the stale row is deleted, else edited and posted
    } cases[] = {
        {"keyed, replaced, post", true, true, false},
        {"keyed, replaced, delete", true, true, true},
        {"keyed, renamed, post", true, false, false},
        {"keyed, renamed, delete", true, false, true},
        {"no key, replaced, post", false, true, false},
        {"no key, replaced, delete", false, true, true},
        {"no key, changed, post", false, false, false},
        {"no key, changed, delete", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lets go of the previous case's table before the statements below drop it.
        table.Close();
        other(
            QStringLiteral("DROP TABLE IF EXISTS T;"
                           "CREATE TABLE T(TABLENAME CHAR(50)%1, FIELDNAME CHAR(30), GEN INTEGER);"
                           "INSERT INTO T VALUES('ORDERS', 'ONO', 5);"
                           "INSERT INTO T VALUES('PARTS', 'PNO', 3);")
                .arg(c.keyed ? QStringLiteral(" PRIMARY KEY") : QString()));
        open();
        moveTo(QStringLiteral("PARTS"));
        // Remembered now, while PARTS still exists, to compare with the place of its successor.
        const QString place = placeOf(QStringLiteral("PARTS"));
        if (c.replaced) {
            other(QStringLiteral("DELETE FROM T WHERE TABLENAME = 'PARTS'"));
            // PostgreSQL can give the place of a deleted row to a new one only after it has been
            // cleaned up; without the VACUUM the new row would get another ctid.
            if (onServer())
                other(QStringLiteral("VACUUM T"));
            // In SQLite a new rowid is the largest one plus 1. ORDERS has 1 and PARTS had 2, so
            // with PARTS deleted PAYROLL gets 2 again.
            other(QStringLiteral("INSERT INTO T VALUES('PAYROLL', 'EMPNO', 77)"));
            // The new row took the old one's place: only its values tell them apart.
            EXPECT_EQ(placeOf(QStringLiteral("PAYROLL")), place);
        } else {
            // Changes all three columns, so the dataset's old copy agrees with the stored row in
            // none of them, key included.
            other(
                QStringLiteral("UPDATE T SET TABLENAME = 'PAYROLL', FIELDNAME = 'EMPNO', GEN = 77"
                               " WHERE TABLENAME = 'PARTS'"));
        }

        const int rows = table.RecordCount();
        if (c.deleting) {
            EXPECT_TRUE(throwsWith([&] { table.Delete(); }, "EDBEngineError", kGone));
            // A refused delete keeps the record in the dataset and keeps it current.
            EXPECT_EQ(table.RecordCount(), rows);
            EXPECT_EQ(table.Fields(0)->AsString().trimmed(), QStringLiteral("PARTS"));
        } else {
            table.Edit();
            table.Fields(1)->SetAsString(QStringLiteral("STALE"));
            EXPECT_TRUE(throwsWith([&] { table.Post(); }, "EDBEngineError", kGone));
            // The failed post keeps the edit open with the typed text in it; Cancel has to end it
            // before the table moves to another row.
            EXPECT_EQ(table.State(), TDataSetState::dsEdit);
            EXPECT_EQ(table.Fields(0)->AsString().trimmed(), QStringLiteral("PARTS"));
            EXPECT_EQ(table.Fields(1)->AsString(), QStringLiteral("STALE"));
            table.Cancel();
        }
        EXPECT_EQ(value(QStringLiteral("SELECT FIELDNAME || ':' || GEN FROM T"
                                       " WHERE TABLENAME = 'PAYROLL'")),
                  QStringLiteral("EMPNO:77"));
        // ORDERS and PAYROLL: the refused write removed nothing and added nothing.
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM T")), QStringLiteral("2"));
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM T WHERE FIELDNAME = 'STALE'")),
                  QStringLiteral("0"));

        // A row that still holds what was read is written and deleted as ever.
        moveTo(QStringLiteral("ORDERS"));
        table.Edit();
        table.Fields(2)->SetAsInteger(6);
        table.Post();
        EXPECT_EQ(value(QStringLiteral("SELECT GEN FROM T WHERE TABLENAME = 'ORDERS'")),
                  QStringLiteral("6"));
        // Edits the same row again without reopening the table. This works only if the first post
        // renewed the values the dataset takes as stored: GEN is 6 now, not the 5 it first read.
        table.Edit();
        table.Fields(1)->SetAsString(QStringLiteral("AGAIN"));
        table.Post();
        table.Delete();
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM T")), QStringLiteral("1"));
    }
}

TEST_P(RowWrites, APostIsTheLookupAndOneWrite) {
    REQUIRE_ENGINE();
    other(
        QStringLiteral("DROP TABLE IF EXISTS T;"
                       "CREATE TABLE T(TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30),"
                       " GEN INTEGER);"
                       "INSERT INTO T VALUES('A', 'X', 1)"));
    open();
    TQuery lookup(nullptr);
    lookup.SetDatabaseName(database());
    lookup.SQL().append(QStringLiteral("SELECT MAX(GEN) FROM ") + tableName());
    // Takes the next number as the largest stored one plus 1: 2 for the appended row, then 3 for
    // its edit. The query is closed so that the next post runs it afresh.
    table.BeforePost = [&](TDataSet* ds) {
        lookup.Open();
        ds->Fields(2)->SetAsInteger(lookup.Fields(0)->AsInteger() + 1);
        lookup.Close();
    };
    engine::Engine& engine = engine::Engine::instance();
    // Returns how far the engine's counter moved during the call, so statements run before it do
    // not matter.
    const auto statementsOf = [&](const std::function<void()>& post) {
        const quint64 before = engine.statementCount();
        post();
        return engine.statementCount() - before;
    };

    // One SELECT MAX and one INSERT. Reading the row back with a statement of its own would make
    // it three.
    EXPECT_EQ(statementsOf([&] {
                  table.Append();
                  table.Fields(0)->SetAsString(QStringLiteral("B"));
                  table.Post();
              }),
              2u);
    EXPECT_EQ(statementsOf([&] {
                  table.Edit();
                  table.Fields(1)->SetAsString(QStringLiteral("Y"));
                  table.Post();
              }),
              2u);
    EXPECT_EQ(table.Fields(2)->AsInteger(), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT FIELDNAME || ':' || GEN FROM T WHERE TABLENAME = 'B'")),
              QStringLiteral("Y:3"));
    // BeforePost does not run for a delete, so there is no lookup and the count is one.
    EXPECT_EQ(statementsOf([&] { table.Delete(); }), 1u);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM T")), QStringLiteral("1"));
}

TEST_P(RowWrites, APostShowsTheRowAsStored) {
    REQUIRE_ENGINE();
    other(
        QStringLiteral("DROP TABLE IF EXISTS T;"
                       "CREATE TABLE T(TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30)"
                       " DEFAULT 'by default', GEN INTEGER)"));
    open();
    table.Append();
    // FIELDNAME is left unset on purpose, so that the column's default applies.
    table.Fields(0)->SetAsString(QStringLiteral("A"));
    // A text the column converts, the way a typed value reaches the engine.
    table.setFieldValue(2, QStringLiteral("12"));
    table.Post();
    // The program never set this text, so it can only have come back from the database with the
    // write.
    EXPECT_EQ(table.Fields(1)->AsString().trimmed(), QStringLiteral("by default"));
    // The text "12" is now the number 12: the field shows the value as the column converted it,
    // not as it was handed in.
    EXPECT_EQ(table.fieldValue(2), QVariant(qint64(12)));
    EXPECT_EQ(value(QStringLiteral("SELECT FIELDNAME || ':' || GEN FROM T")),
              QStringLiteral("by default:12"));
}

TEST_P(RowWrites, ATriggerThatChangesTheRowNeverMisleadsALaterWrite) {
    REQUIRE_ENGINE();
    other(
        QStringLiteral("DROP TABLE IF EXISTS T;"
                       "CREATE TABLE T(TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30),"
                       " GEN INTEGER);"
                       "INSERT INTO T VALUES('OTHER', 'O', 1)"));
    // Both triggers turn ' parts ' into 'PARTS', but at different times. PostgreSQL's changes the
    // row before it is stored. SQLite triggers cannot assign to NEW, so there a second UPDATE does
    // it after the insert.
    if (onServer())
        other(QStringLiteral(
            "CREATE OR REPLACE FUNCTION T_tidy() RETURNS trigger LANGUAGE plpgsql AS"
            " $$BEGIN NEW.TABLENAME := upper(trim(NEW.TABLENAME)); RETURN NEW; END$$;"
            "CREATE TRIGGER tidy BEFORE INSERT OR UPDATE ON T"
            " FOR EACH ROW EXECUTE FUNCTION T_tidy()"));
    else
        other(
            QStringLiteral("CREATE TRIGGER tidy AFTER INSERT ON T BEGIN"
                           " UPDATE T SET TABLENAME = upper(trim(TABLENAME))"
                           " WHERE rowid = new.rowid; END"));
    open();
    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral(" parts "));
    table.Fields(2)->SetAsInteger(2);
    table.Post();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM T WHERE TABLENAME = 'PARTS'")),
              QStringLiteral("1"));

    table.Edit();
    table.Fields(2)->SetAsInteger(3);
    if (onServer()) {
        // A BEFORE trigger's change is part of what the write stored and returned.
        EXPECT_EQ(table.Fields(0)->AsString().trimmed(), QStringLiteral("PARTS"));
        table.Post();
        EXPECT_EQ(value(QStringLiteral("SELECT GEN FROM T WHERE TABLENAME = 'PARTS'")),
                  QStringLiteral("3"));
    } else {
        // SQLite returns the row as the INSERT stored it, before the AFTER
        // trigger ran: the key the dataset shows no longer holds.
        EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral(" parts "));
        // The dataset still looks for the key ' parts ', which no longer exists. The post must
        // report that and not pass as a write that changed nothing.
        EXPECT_TRUE(throwsWith([&] { table.Post(); }, "EDBEngineError", kGone));
        EXPECT_EQ(table.State(), TDataSetState::dsEdit);
        EXPECT_EQ(value(QStringLiteral("SELECT GEN FROM T WHERE TABLENAME = 'PARTS'")),
                  QStringLiteral("2"));
        table.Cancel();
    }
    // The bystander row must come through unchanged on both engines.
    EXPECT_EQ(value(QStringLiteral("SELECT FIELDNAME || ':' || GEN FROM T"
                                   " WHERE TABLENAME = 'OTHER'")),
              QStringLiteral("O:1"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM T")), QStringLiteral("2"));
}

// The suffix becomes part of the running test's name and so, on the server, of the name
// tableName() builds.
INSTANTIATE_TEST_SUITE_P(Engines, RowWrites, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& engineParam) {
                             return engineParam.param ? "Postgres" : "Sqlite";
                         });

// A generator column the server fills by default is written like any other
// once the program sets it; where the server refuses, it says so.
TEST_F(DataTest, ServerGeneratedColumnsAreWrittenOrRefusedAloud) {
    VORLANE_REQUIRE_PG();
    const PgServer* server = PgServer::get();
    ScriptedDialogs dialogs;
    // This test does not use RowWrites, so it scripts the login itself, before the first
    // connection.
    dialogs.answerLogin(server->user, server->password);
    const struct {
        const char* type;
        bool refused;  // GENERATED ALWAYS: the server takes no value of ours
    } cases[] = {
        {"serial", false},
        {"integer GENERATED BY DEFAULT AS IDENTITY", false},
        {"integer GENERATED ALWAYS AS IDENTITY", true},
    };
    const QString name = QStringLiteral("generated_numora");
    const QString alias = QString::fromLatin1(kPgAlias);
    // Puts the whole table into one text such as "A:1,B:2". It is ordered by name, since an update
    // can change the order in which PostgreSQL returns rows.
    const auto stored = [&] {
        TQuery q(nullptr);
        q.SetDatabaseName(alias);
        q.SQL().append(QStringLiteral("SELECT string_agg(trim(TABLENAME) || ':' || GEN, ','"
                                      " ORDER BY TABLENAME) FROM ") +
                       name);
        q.Open();
        return q.Fields(0)->AsString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The first row is inserted without GEN and takes number 1 from the column's sequence.
        server->exec(QStringLiteral("DROP TABLE IF EXISTS %1;"
                                    "CREATE TABLE %1(TABLENAME CHAR(50) PRIMARY KEY,"
                                    " FIELDNAME CHAR(30), GEN %2);"
                                    "INSERT INTO %1(TABLENAME) VALUES('A')")
                         .arg(name, QLatin1String(c.type)));
        TTable table(nullptr);
        table.SetDatabaseName(alias);
        table.SetTableName(name);
        table.Open();
        // All three declarations must show up as the same field kind, whether or not the server
        // accepts a value for them.
        ASSERT_EQ(table.Fields(2)->DataType(), engine::FieldKind::AutoInc);

        // A value never set is left to the column's default.
        table.Append();
        table.Fields(0)->SetAsString(QStringLiteral("B"));
        table.Post();
        // 2 is the next number of the sequence, and the dataset shows it without being reopened.
        EXPECT_EQ(table.Fields(2)->AsInteger(), 2);

        table.Append();
        table.Fields(0)->SetAsString(QStringLiteral("C"));
        table.Fields(2)->SetAsInteger(40);
        if (c.refused) {
            // Only the class is checked, because the wording is the server's. The insert stays
            // open with the 40 still in the field until Cancel.
            EXPECT_THROW(table.Post(), EDBEngineError);
            EXPECT_EQ(table.State(), TDataSetState::dsInsert);
            EXPECT_EQ(table.Fields(2)->AsInteger(), 40);
            table.Cancel();
        } else {
            table.Post();
            EXPECT_EQ(table.Fields(2)->AsInteger(), 40);
        }

        // Goes back to A, whose generated 1 is to be replaced by 50.
        table.First();
        table.Edit();
        table.Fields(2)->SetAsInteger(50);
        if (c.refused) {
            EXPECT_THROW(table.Post(), EDBEngineError);
            EXPECT_EQ(table.State(), TDataSetState::dsEdit);
            EXPECT_EQ(table.Fields(2)->AsInteger(), 50);
            table.Cancel();
            // Neither refused write left a trace: C does not exist and A keeps its generated
            // number.
            EXPECT_EQ(stored(), QStringLiteral("A:1,B:2"));
        } else {
            table.Post();
            EXPECT_EQ(table.Fields(2)->AsInteger(), 50);
            EXPECT_EQ(stored(), QStringLiteral("A:50,B:2,C:40"));
        }
        table.Close();
    }
}

}  // namespace
