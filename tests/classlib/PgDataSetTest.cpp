/*
 * Runs TTable and TQuery against a PostgreSQL server, where opening a dataset asks for a login.
 * The fixture first builds two tables through the PgServer helper, named after the running test,
 * and the datasets then reach them through the alias. Each test scripts the login dialog before
 * its first Open, because that Open is what raises it. The connection belongs to the engine and
 * not to the dataset, so a later dataset on the same alias opens without asking again.
 */
#include "DataFixture.h"
#include "classlib/TQuery.h"
#include "classlib/TTable.h"
#include "support/ScriptedDialogs.h"

namespace {

// Datasets on a server database: the login step, then the same paths as on
// the standard driver.
class PgDataSets : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        server = PgServer::get();
        // With no server the pointer stays null and the names stay empty, so each test body starts
        // with VORLANE_REQUIRE_PG before it uses them.
        if (!server)
            return;
        // Tests may run side by side on the one server: tables of each test's own.
        const QString suffix =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .toLower();
        // The suffix is lower case because PostgreSQL folds unquoted names: OpenPostAndReadBack
        // works on numora_openpostandreadback.
        numora = QStringLiteral("numora_") + suffix;
        kinds = QStringLiteral("kinds_") + suffix;
        // Dropping first lets a rerun start from the same state. The row A/X/1 makes the first
        // MAX(GEN) equal 1; the second table stays empty until a test fills it.
        server->exec(
            QStringLiteral("DROP TABLE IF EXISTS %1; DROP TABLE IF EXISTS %2;"
                           "CREATE TABLE %1(TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30),"
                           " GEN INTEGER);"
                           "INSERT INTO %1 VALUES('A', 'X', 1);"
                           "CREATE TABLE %2(I INTEGER, N NUMERIC(20,5), L BIGINT, D DATE);")
                .arg(numora, kinds));
        alias = QString::fromLatin1(kPgAlias);
    }

    const PgServer* server = nullptr;
    QString alias;
    QString numora;
    QString kinds;
};

TEST_F(PgDataSets, CancelledLoginConnectsNothing) {
    VORLANE_REQUIRE_PG();
    ScriptedDialogs dialogs;
    dialogs.cancelLogin();
    TTable table(nullptr);
    table.SetDatabaseName(alias);
    table.SetTableName(numora);
    EXPECT_TRUE(throwsWith([&] { table.Open(); }, "EDatabaseError",
                           QStringLiteral("Cannot connect to database 'pgtest'")));
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(engine::Engine::instance().connected(alias));
    ASSERT_EQ(dialogs.logins().size(), 1u);
    EXPECT_EQ(dialogs.logins()[0].databaseName, alias);
    EXPECT_EQ(dialogs.logins()[0].user, server->user) << "the alias's user comes prefilled";

    // A refused password is the engine's error, and again nothing is kept.
    dialogs.answerLogin(server->user, server->password + QStringLiteral("-wrong"));
    EXPECT_THROW(table.Open(), EDBEngineError);
    EXPECT_FALSE(engine::Engine::instance().connected(alias));
}

TEST_F(PgDataSets, OpenPostAndReadBack) {
    VORLANE_REQUIRE_PG();
    ScriptedDialogs dialogs;
    dialogs.answerLogin(server->user, server->password);
    TTable table(nullptr);
    table.SetDatabaseName(alias);
    table.SetTableName(numora);
    table.Open();
    EXPECT_EQ(dialogs.logins().size(), 1u);
    ASSERT_EQ(table.FieldCount(), 3);
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_STREQ(table.Fields(2)->ClassName(), "TIntegerField");
    EXPECT_TRUE(table.Fields(0)->Required());

    // Names compare without case: the query shares the connection, no second login.
    TQuery q(nullptr);
    q.SetDatabaseName(alias.toUpper());
    q.SQL().append(QStringLiteral("SELECT MAX(GEN) FROM %1").arg(numora));

    // Runs inside Post and numbers the row from the stored maximum: B gets 1 + 1 = 2, and the
    // later edit of A gets 2 + 1 = 3. Closing q makes the next Open run the query again.
    table.BeforePost = [&](TDataSet* ds) {
        q.Open();
        ds->Fields(2)->SetAsInteger(q.Fields(0)->AsInteger() + 1);
        q.Close();
    };
    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral("B"));
    table.Fields(1)->SetAsString(QStringLiteral("Y"));
    table.Post();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.Fields(2)->AsInteger(), 2);
    table.First();
    table.Edit();
    table.Fields(1)->SetAsString(QStringLiteral("Z"));
    table.Post();
    EXPECT_EQ(dialogs.logins().size(), 1u);

    table.Close();
    table.Open();
    ASSERT_EQ(table.RecordCount(), 2);
    QStringList rows;
    for (int r = 0; r < table.RecordCount(); ++r) {
        table.MoveTo(r);
        rows << table.Fields(0)->AsString().trimmed() + QLatin1Char(':') +
                    table.Fields(1)->AsString().trimmed() + QLatin1Char(':') +
                    table.Fields(2)->AsString();
    }
    // The server promises no row order without ORDER BY, so the rows are sorted before they are
    // compared.
    rows.sort();
    EXPECT_EQ(rows.join(QLatin1Char(',')), QStringLiteral("A:Z:3,B:Y:2"));

    // The engine's refusal of a write leaves the row as it was typed.
    table.Append();
    // Key A is already stored, so the server refuses this insert.
    table.Fields(0)->SetAsString(QStringLiteral("A"));
    table.BeforePost = nullptr;
    EXPECT_THROW(table.Post(), EDBEngineError);
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    table.Cancel();
    table.Last();
    table.Delete();
    EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(PgDataSets, LargestValuesAsIntegers) {
    VORLANE_REQUIRE_PG();
    ScriptedDialogs dialogs;
    dialogs.answerLogin(server->user, server->password);
    auto largest = [&](const char* column) {
        TQuery q(nullptr);
        q.SetDatabaseName(alias);
        q.SQL().append(QStringLiteral("SELECT MAX(%1) FROM %2").arg(QLatin1String(column), kinds));
        q.Open();
        return q.Fields(0)->AsInteger();
    };
    // MAX over an empty table is NULL, which AsInteger reads as 0.
    EXPECT_EQ(largest("I"), 0);
    EXPECT_EQ(largest("N"), 0);
    // 2147483648 is one more than a signed 32-bit integer holds, so reading L throws instead of
    // wrapping. D throws because a date is not converted to an integer.
    server->exec(
        QStringLiteral("INSERT INTO %1 VALUES(5, 2.50004, 2147483648, '2024-01-02')").arg(kinds));
    EXPECT_EQ(largest("I"), 5);
    EXPECT_EQ(largest("N"), 2);
    EXPECT_THROW(largest("L"), EDatabaseError);
    EXPECT_THROW(largest("D"), EDatabaseError);
    Edition::setCurrent(Edition::vorlane());
    // The stored 2.50004 now reads 3 where it read 2 before: the rounding follows the edition that
    // is current when the value is read.
    EXPECT_EQ(largest("N"), 3);
}

}  // namespace
