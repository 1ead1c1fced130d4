// The PostgreSQL driver against the throw-away test server, through the engine.

#include "engine/Engine.h"
#include "support/PgServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QDateTime>
#include <QTemporaryFile>
#include <QTime>

#include <unistd.h>
#include <cstdio>
#include <functional>

using namespace engine;

namespace {

// Alias most tests connect through; SetUp writes its section into the alias file, so the two must
// agree.
const QString kAlias = QStringLiteral("PGTEST");

// Runs each test against its own engine start: SetUp writes the alias file and starts the engine,
// db() connects with the login() callback, and TearDown stops the engine. gtest builds a new
// fixture object per test, so m_loginUsers begins empty and a changed m_password does not carry
// over.
class PostgresDriverTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to stay first, because the following lines dereference the server pointer without
        // checking it.
        VORLANE_REQUIRE_PG();
        m_server = PgServer::get();
        // Kept as a member rather than read from the server on login, so a test can put a wrong
        // password here before it connects.
        m_password = m_server->password;
        // Tests run in parallel against one database: every table gets this prefix.
        m_prefix = QStringLiteral("pd_%1_").arg(
            QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name())
                .toLower());
        // The replace applies to the second section only, since the member call binds before the
        // plus. PGNODB therefore has the same host and user as PGTEST but names a database that
        // does not exist.
        const QString aliases = m_server->aliasSection(kAlias) +
                                m_server->aliasSection(QStringLiteral("PGNODB"))
                                    .replace(QStringLiteral("dbname=") + m_server->dbname,
                                             QStringLiteral("dbname=vorlane_no_such_db"));
        EngineConfig config;
        config.aliasFiles << writeAliasFile(m_dir.path(QStringLiteral("aliases.ini")), aliases);
        Engine::instance().start(config);
    }
    // gtest also calls this after a failed assertion has ended the test body early, so the next
    // test can start the engine again.
    void TearDown() override { Engine::instance().stop(); }

    // The callback captures the fixture and reads m_password when it is called, not when it is
    // made, so the value set last before a connect is the one sent.
    LoginProvider login() {
        return [this](const DatabaseSpec& spec, QString& user, QString& password) {
            // Recorded before anything could change it, so the list shows which user name the
            // engine offered as the default.
            m_loginUsers.append(user);
            EXPECT_EQ(spec.driver, QStringLiteral("POSTGRES"));
            password = m_password;
        };
    }
    Database& db(const QString& alias = kAlias) {
        return Engine::instance().connect(alias, OpenMode::OpenExisting, true, login());
    }
    // The prefix is lower case, so the name equals what the server stores when a test creates the
    // table unquoted. PostgreSQL cuts identifiers at 63 bytes by default; the longest name built
    // here, the one ending in "with space", has 61, which leaves little room for longer test
    // names.
    QString table(const char* name) const { return m_prefix + QLatin1String(name); }

    // The message of the EngineError that `call` throws; fails the test when it throws none.
    template <typename F>
    EngineError errorOf(F call) {
        // Only EngineError is caught; an exception of another type travels on to gtest and fails
        // the test there.
        try {
            call();
        } catch (const EngineError& e) {
            return e;
        }
        // A non-fatal failure, as a fatal assertion cannot be used in a function that returns a
        // value. The caller goes on with an error of code 0 and empty text.
        ADD_FAILURE() << "no EngineError";
        return EngineError(0, QString());
    }

    const PgServer* m_server = nullptr;
    TempDir m_dir;
    QString m_prefix;
    QString m_password;
    QStringList m_loginUsers;
};

TEST_F(PostgresDriverTest, ConnectsThroughAliasAndLogin) {
    Database& d = db();
    EXPECT_TRUE(d.connection().alive());
    // Comparing the whole list also proves that one connect asks for the login exactly once.
    EXPECT_FALSE(d.connection().readOnly());
    // The alias's user is the login's default.
    EXPECT_EQ(m_loginUsers, QStringList{m_server->user});
    const ResultSet r = d.query(QStringLiteral("SELECT current_user, current_database()"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].toString(), m_server->user);
    EXPECT_EQ(r.rows[0][1].toString(), m_server->dbname);
}

TEST_F(PostgresDriverTest, RefusedConnectionsReportTheServersReason) {
    struct Case {
        const char* alias;
        QString password;
        const char* expected;
    };
    // The second case needs the right password: the server authenticates first and looks for the
    // database afterwards, so a wrong one would hide the reason expected here.
    const Case cases[] = {
        {"PGTEST", QStringLiteral("wrong-Secret-42"), "password authentication failed"},
        {"PGNODB", m_server->password, "database \"vorlane_no_such_db\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        // Set before db() runs, because the login callback picks it up during the connect.
        m_password = c.password;
        const EngineError e = errorOf([&] { db(QString::fromLatin1(c.alias)); });
        EXPECT_TRUE(e.message().contains(QLatin1String(c.expected))) << e.what();
        // The message ends up in front of users and in logs, so the password must not appear in
        // it.
        EXPECT_FALSE(e.message().contains(c.password)) << e.what();
        // A failed connect must not leave the alias registered as connected.
        EXPECT_FALSE(Engine::instance().connected(QString::fromLatin1(c.alias)));
    }
}

TEST_F(PostgresDriverTest, AliasSettingsThatCannotBeHonouredAreRefused) {
    struct Case {
        const char* alias;
        const char* line;
        const char* expected;
    };
    // The messages name the setting in upper case even where the alias file has it in lower case,
    // as with connect_timeout. Zero is refused like a word that is no number, since both timeouts
    // must be above 0.
    const Case cases[] = {
        {"PGNOSTMT", "STATEMENT_TIMEOUT=0",
         "Database PGNOSTMT: STATEMENT_TIMEOUT must be a whole number of seconds above 0, not "
         "\"0\""},
        {"PGNOCONN", "connect_timeout=0",
         "Database PGNOCONN: CONNECT_TIMEOUT must be a whole number of seconds above 0, not "
         "\"0\""},
        {"PGSOON", "connect_timeout=soon",
         "Database PGSOON: CONNECT_TIMEOUT must be a whole number of seconds above 0, not "
         "\"soon\""},
        // The backslash would swallow the blank before the driver's own options.
        {"PGSLASH", "options=-c application_name=x\\",
         "Database PGSLASH: OPTIONS must not end in a backslash"},
    };
    QString aliases;
    for (const Case& c : cases)
        aliases += m_server->aliasSection(QString::fromLatin1(c.alias)) +
                   QString::fromLatin1(c.line) + QLatin1Char('\n');
    // SetUp has already started the engine with its own alias file, and alias files are handed
    // over at start. The engine is restarted with the new file, and TearDown stops this second
    // run.
    Engine::instance().stop();
    EngineConfig config;
    config.aliasFiles << writeAliasFile(m_dir.path(QStringLiteral("bounds.ini")), aliases);
    Engine::instance().start(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        const EngineError e = errorOf([&] { db(QString::fromLatin1(c.alias)); });
        // The full text is compared, so any rewording of these messages in the engine has to be
        // repeated in the table above.
        EXPECT_EQ(e.message(), QString::fromLatin1(c.expected));
        EXPECT_FALSE(Engine::instance().connected(QString::fromLatin1(c.alias)));
    }
}

TEST_F(PostgresDriverTest, KindsAndValuesOfEveryColumnType) {
    const QString t = table("kinds");
    // The first row gives every column a value chosen to show losses: 9007199254740993 is 2^53 +
    // 1, which a double cannot hold, and the bytea contains a zero byte, 0xff and a quote. The
    // second row takes the defaults. Dropping the table first restarts the serial at 1, which the
    // id checks rely on.
    m_server->exec(
        QStringLiteral(
            "DROP TABLE IF EXISTS %1;"
            "CREATE TABLE %1 (id serial PRIMARY KEY, i2 int2, i4 int4 NOT NULL DEFAULT 0,"
            " i8 int8, num numeric(10,2), m money, f8 float8, b bool, d date, t time,"
            " ts timestamp, tz timestamptz, by bytea, c char(10), vc varchar(20),"
            " vn varchar, tx text);"
            "INSERT INTO %1 (i2, i4, i8, num, m, f8, b, d, t, ts, tz, by, c, vc, vn, tx)"
            " VALUES (-32768, 2147483647, 9007199254740993, 12345.67, -1234.5, 0.1,"
            " true, '2024-02-29', '13:45:30.25', '2024-02-29 13:45:30.25',"
            " '2024-02-29 13:45:30.25+02', '\\x00ff27', 'abc', 'it''s; x', 'v', 'long');"
            "INSERT INTO %1 DEFAULT VALUES;")
            .arg(t));

    // The timestamptz literal 13:45:30.25+02 is two hours ahead of UTC, hence 11:45:30.250 here.
    const QDateTime instant(QDate(2024, 2, 29), QTime(11, 45, 30, 250), Qt::UTC);
    struct Expected {
        const char* name;
        FieldKind kind;
        int size;
        bool required;
        QVariant value;
    };
    // Listed in table order, because the checks below match by index. Size is the declared length
    // of char(n) and varchar(n) and 0 elsewhere, also for varchar without a length. Numeric and
    // money are expected as text so that no digit is lost, and char(10) comes back without its
    // padding. Only id and i4 are required; the default on i4 does not change that.
    const Expected columns[] = {
        {"id", FieldKind::AutoInc, 0, true, qint64(1)},
        {"i2", FieldKind::Smallint, 0, false, qint64(-32768)},
        {"i4", FieldKind::Integer, 0, true, qint64(2147483647)},
        {"i8", FieldKind::LargeInt, 0, false, qint64(9007199254740993)},
        {"num", FieldKind::BCD, 0, false, QStringLiteral("12345.67")},
        {"m", FieldKind::Currency, 0, false, QStringLiteral("-1234.50")},
        {"f8", FieldKind::Float, 0, false, 0.1},
        {"b", FieldKind::Boolean, 0, false, true},
        {"d", FieldKind::Date, 0, false, QDate(2024, 2, 29)},
        {"t", FieldKind::Time, 0, false, QTime(13, 45, 30, 250)},
        {"ts", FieldKind::DateTime, 0, false,
         QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30, 250))},
        {"tz", FieldKind::DateTime, 0, false, instant},
        {"by", FieldKind::Bytes, 0, false, QByteArray("\x00\xff'", 3)},
        {"c", FieldKind::String, 10, false, QStringLiteral("abc")},
        {"vc", FieldKind::String, 20, false, QStringLiteral("it's; x")},
        {"vn", FieldKind::String, 0, false, QStringLiteral("v")},
        {"tx", FieldKind::String, 0, false, QStringLiteral("long")},
    };
    // The type is compared separately because QVariant's own comparison converts between numeric
    // types and would let an int pass for a qint64.
    const auto sameValue = [](const QVariant& got, const QVariant& want) {
        if (want.typeId() == QMetaType::QDateTime)  // compare instants, whatever the zone
            return got.typeId() == QMetaType::QDateTime && got.toDateTime() == want.toDateTime();
        return got.typeId() == want.typeId() && got == want;
    };

    Database& d = db();
    // Asks in upper case on purpose; the result has to carry the table's real, lower-case name.
    const TableData data = d.openTable(t.toUpper());
    EXPECT_EQ(data.table, t);
    // Fatal, as the loop below indexes both lists with the same counter.
    ASSERT_EQ(data.columns.size(), std::size(columns));
    ASSERT_EQ(data.rows.size(), 2u);
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        const Expected& want = columns[i];
        const ColumnInfo& got = data.columns[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.name, QLatin1String(want.name));
        EXPECT_EQ(fieldKindName(got.kind), fieldKindName(want.kind));
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(got.required, want.required);
        EXPECT_EQ(got.primaryKey, i == 0);
        EXPECT_TRUE(sameValue(data.rows[0].values[i], want.value))
            << data.rows[0].values[i].toString().toStdString();
        // The second row holds defaults: NULL everywhere but id and i4.
        if (i > 2 || i == 1) {
            EXPECT_FALSE(data.rows[1].values[i].isValid());
        }
    }

    // The same values written as parameters come back unchanged, and are the
    // same on the server as those its own literals made.
    std::vector<QVariant> values = data.rows[0].values;
    // An invalid QVariant stands for a value not given, so the server draws the next number. Ids 1
    // and 2 are taken, which makes the new row 3.
    values[0] = QVariant();  // the serial fills itself
    const std::vector<QVariant> back = d.insertRow(data, values).values;
    ASSERT_EQ(back.size(), values.size());
    EXPECT_EQ(back[0], qint64(3));
    for (std::size_t i = 1; i < values.size(); ++i)
        EXPECT_TRUE(sameValue(back[i], values[i])) << columns[i].name;
    // Joins row 1 with row 3 and compares them as whole rows on the server, so a difference the
    // client-side conversion would hide still shows. A count of 1 means all sixteen pairs are
    // equal; a NULL on either side would make the comparison not true and give 0.
    const ResultSet same = d.query(
        QStringLiteral("SELECT count(*) FROM %1 a, %1 b WHERE a.id = 1 AND b.id = 3 AND"
                       " (a.i2, a.i4, a.i8, a.num, a.m, a.f8, a.b, a.d, a.t, a.ts, a.tz, a.by,"
                       "  a.c, a.vc, a.vn, a.tx) ="
                       " (b.i2, b.i4, b.i8, b.num, b.m, b.f8, b.b, b.d, b.t, b.ts, b.tz, b.by,"
                       "  b.c, b.vc, b.vn, b.tx)")
            .arg(t));
    EXPECT_EQ(same.rows[0][0], qint64(1));

    // A query reports kinds from the result's types alone.
    const ResultSet q = d.query(QStringLiteral("SELECT i2, c, tx FROM %1 ORDER BY id").arg(t));
    EXPECT_EQ(q.columns[0].kind, FieldKind::Smallint);
    EXPECT_EQ(q.columns[1].kind, FieldKind::String);
    EXPECT_EQ(q.columns[1].size, 10);
    EXPECT_EQ(q.columns[2].kind, FieldKind::String);
    EXPECT_EQ(q.rows[0][1], QStringLiteral("abc"));
    EXPECT_FALSE(q.rows[1][1].isValid());
}

TEST_F(PostgresDriverTest, GeneratorTableOfCharColumns) {
    const QString t = table("numora");
    m_server->exec(QStringLiteral("DROP TABLE IF EXISTS %1;"
                                  "CREATE TABLE %1 (TABLENAME CHAR(50) PRIMARY KEY,"
                                  " FIELDNAME CHAR(30), GEN INTEGER)")
                       .arg(t));
    Database& d = db();

    // MAX over an empty table still returns one row, holding NULL. The kind must come from the
    // result's type, as there is no value to judge by.
    const ResultSet empty = d.query(QStringLiteral("SELECT MAX(GEN) FROM %1").arg(t));
    ASSERT_EQ(empty.columns.size(), 1u);
    EXPECT_EQ(empty.columns[0].kind, FieldKind::Integer);
    ASSERT_EQ(empty.rows.size(), 1u);
    EXPECT_FALSE(empty.rows[0][0].isValid());

    TableData data = d.openTable(t);
    ASSERT_EQ(data.columns.size(), 3u);
    EXPECT_EQ(data.columns[0].kind, FieldKind::String);
    EXPECT_EQ(data.columns[0].size, 50);
    // PRIMARY KEY implies NOT NULL, so the column is required although the CREATE statement does
    // not say so. GEN has no such constraint.
    EXPECT_TRUE(data.columns[0].required);
    EXPECT_TRUE(data.columns[0].primaryKey);
    EXPECT_FALSE(data.columns[2].required);

    const TableRow stored =
        d.insertRow(data, {QStringLiteral("ORDERS"), QStringLiteral("ID"), qint64(7)});
    // The server pads CHAR(50) with 44 blanks after ORDERS; the row handed back by insertRow must
    // already be trimmed, just as a fresh read is.
    EXPECT_EQ(stored.values[0], QStringLiteral("ORDERS"));
    data = d.openTable(t);
    ASSERT_EQ(data.rows.size(), 1u);
    EXPECT_EQ(data.rows[0].values[0], QStringLiteral("ORDERS"));
    EXPECT_EQ(data.rows[0].values[1], QStringLiteral("ID"));
    // The result of MAX(TABLENAME) carries no declared length, so trimming the padding must not
    // depend on knowing it.
    const ResultSet max = d.query(QStringLiteral("SELECT MAX(GEN), MAX(TABLENAME) FROM %1").arg(t));
    EXPECT_EQ(max.rows[0][0], qint64(7));
    EXPECT_EQ(max.rows[0][1], QStringLiteral("ORDERS"));
}

TEST_F(PostgresDriverTest, RowsRoundTripWithOrWithoutKey) {
    // An identity key locates rows by key; a table without one by ctid and
    // its values.
    const QString keyed = table("keyed"), heap = table("heap");
    m_server->exec(QStringLiteral("DROP TABLE IF EXISTS %1, %2;"
                                  "CREATE TABLE %1 (id int GENERATED BY DEFAULT AS IDENTITY"
                                  " PRIMARY KEY, name text, n int);"
                                  "CREATE TABLE %2 (name text, n int)")
                       .arg(keyed, heap));
    // Holds both kinds of quote, a semicolon and a comment start. If a value were pasted into the
    // SQL text, the statement would fail or drop the keyed table instead of storing this string.
    const QString tricky = QStringLiteral("O'Brien\"; DROP TABLE %1; --").arg(keyed);

    Database& d = db();
    for (const QString& t : {keyed, heap}) {
        SCOPED_TRACE(t.toStdString());
        const TableData data = d.openTable(t);
        // The keyed table has three columns and the heap two; every index below shifts by one
        // accordingly.
        const bool hasKey = data.columns.size() == 3;
        std::vector<QVariant> values;
        if (hasKey) {
            EXPECT_EQ(data.columns[0].kind, FieldKind::AutoInc);
            EXPECT_TRUE(data.columns[0].primaryKey);
            // Left invalid so that the identity column generates the id.
            values.emplace_back();
        }
        values.push_back(tricky);
        values.push_back(qint64(1));

        TableRow row = d.insertRow(data, values);
        EXPECT_EQ(row.values[hasKey ? 1 : 0], tricky);

        // Starts from the returned row rather than the values sent, so the generated id is
        // included and the comparison after the update holds for all columns.
        values = row.values;
        values[hasKey ? 2 : 1] = qint64(2);
        values[hasKey ? 1 : 0] = tricky + QStringLiteral(";;");
        // Kept as the stale copy for the checks on the table without a key.
        const TableRow before = row;
        row = d.updateRow(data, row, values);
        EXPECT_EQ(row.values, values);

        const ResultSet stored = d.query(
            QStringLiteral("SELECT name, n FROM %1").arg(d.connection().quoteIdentifier(t)));
        ASSERT_EQ(stored.rows.size(), 1u);
        EXPECT_EQ(stored.rows[0][0], tricky + QStringLiteral(";;"));
        EXPECT_EQ(stored.rows[0][1], qint64(2));

        // Without a key, the row as first read no longer holds once changed.
        for (const auto& gone : std::vector<std::function<void()>>{
                 [&] { d.updateRow(data, before, values); },
                 [&] { d.deleteRow(data, before); },
             }) {
            // With a key the stale copy still finds its row by id, so these calls would succeed
            // and the delete would remove the row too early.
            if (hasKey)
                break;
            // An update in PostgreSQL writes a new row version with a new ctid, and the old name
            // and n no longer match either, so the stale copy finds nothing.
            const EngineError e = errorOf(gone);
            EXPECT_TRUE(e.message().contains(QLatin1String("changed or deleted by another user")))
                << e.what();
        }
        // Uses the row that updateRow returned. For the heap this works only if that row carries
        // the new location and not the one from the insert.
        d.deleteRow(data, row);
        for (const auto& gone : std::vector<std::function<void()>>{
                 [&] { d.updateRow(data, row, values); },
                 [&] { d.deleteRow(data, row); },
             }) {
            const EngineError e = errorOf(gone);
            EXPECT_TRUE(e.message().contains(QLatin1String("changed or deleted by another user")))
                << e.what();
        }
        // Also shows that the table itself survived the awkward text.
        EXPECT_TRUE(d.query(QStringLiteral("SELECT * FROM %1").arg(t)).rows.empty());
    }
}

TEST_F(PostgresDriverTest, TableNamesFoldLikeUnquotedNamesThenMatchExactly) {
    const QString lower = table("lower"), upper = table("upper").toUpper(),
                  spaced = table("with space");
    // Quoting keeps the upper case and the blank in the second and third names, while the first is
    // folded to lower case.
    m_server->exec(QStringLiteral("DROP TABLE IF EXISTS %1, \"%2\", \"%3\";"
                                  "CREATE TABLE %1 (a int); CREATE TABLE \"%2\" (a int);"
                                  "CREATE TABLE \"%3\" (a int)")
                       .arg(lower, upper, spaced));
    Database& d = db();
    // The upper-case name of the first case exists only in its folded form, whereas the third
    // table exists only in upper case, so its lookup has to fall back to the exact spelling.
    const struct {
        QString asked, real;
    } cases[] = {
        {lower.toUpper(), lower},
        {lower, lower},
        {upper, upper},
        {spaced, spaced},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.openTable(c.asked).table, c.real) << c.asked.toStdString();

    const QString missing = table("missing").toUpper();
    const EngineError e = errorOf([&] { d.openTable(missing); });
    // The message repeats the name as it was asked for, not the folded one.
    EXPECT_EQ(e.message(), QStringLiteral("relation \"%1\" does not exist").arg(missing));
    EXPECT_EQ(e.entries().front().sqlState, QStringLiteral("42P01"));
}

TEST_F(PostgresDriverTest, StatementErrorsCarryStateDetailAndHint) {
    const QString t = table("errors");
    m_server->exec(QStringLiteral("DROP TABLE IF EXISTS %1; CREATE TABLE %1 (id int PRIMARY KEY);"
                                  "INSERT INTO %1 VALUES (1)")
                       .arg(t));
    Database& d = db();

    const EngineError two = errorOf([&] { d.query(QStringLiteral("SELECT 1; SELECT 2")); });
    EXPECT_TRUE(two.message().contains(QLatin1String("cannot insert multiple commands")))
        << two.what();
    // The text would delete the row and drop the table if it were split and run piece by piece.
    // The whole string must be refused as a syntax error, 42601, and the count below confirms that
    // neither half ran.
    const EngineError twoExec =
        errorOf([&] { d.execute(QStringLiteral("DELETE FROM %1; DROP TABLE %1").arg(t)); });
    EXPECT_EQ(twoExec.entries().front().sqlState, QStringLiteral("42601"));
    EXPECT_EQ(d.query(QStringLiteral("SELECT count(*) FROM %1").arg(t)).rows[0][0], qint64(1));

    const EngineError dup =
        errorOf([&] { d.execute(QStringLiteral("INSERT INTO %1 VALUES (1)").arg(t)); });
    // One entry for the server's main message and one for its detail; code stays 0 because
    // PostgreSQL identifies errors by the SQLSTATE text.
    ASSERT_EQ(dup.entries().size(), 2u);
    EXPECT_EQ(dup.entries()[0].sqlState, QStringLiteral("23505"));
    EXPECT_EQ(dup.entries()[0].code, 0);
    EXPECT_TRUE(dup.entries()[0].text.startsWith(QLatin1String("duplicate key value")));
    EXPECT_EQ(dup.entries()[1].text, QStringLiteral("Key (id)=(1) already exists."));
    // The message joins the entries with a full stop and a blank and leaves off the last full
    // stop, while the entry itself keeps it.
    EXPECT_TRUE(dup.message().endsWith(QLatin1String(". Key (id)=(1) already exists")))
        << dup.what();

    const EngineError hint =
        errorOf([&] { d.query(QStringLiteral("SELECT vorlane_no_such_function(1)")); });
    // This error brings a hint and no detail, so the hint takes the second place.
    ASSERT_EQ(hint.entries().size(), 2u);
    EXPECT_EQ(hint.entries()[0].sqlState, QStringLiteral("42883"));
    EXPECT_TRUE(hint.entries()[1].text.startsWith(QLatin1String("No function matches")));
    // Failed statements must not cost the session.
    EXPECT_TRUE(d.connection().alive());
}

TEST_F(PostgresDriverTest, DroppedConnectionFailsThenReconnects) {
    Database& first = db();
    // Identifies the server session, both to end it from outside and to tell a new session from
    // the old one.
    const QVariant pid = first.query(QStringLiteral("SELECT pg_backend_pid()")).rows[0][0];
    // Waits until the backend is gone, so the next call cannot slip in before.
    m_server->exec(QStringLiteral("SELECT pg_terminate_backend(%1, 10000)").arg(pid.toLongLong()));

    // The client notices the loss only when it next uses the link. The query must fail rather than
    // reconnect quietly, since a new session would lack whatever state the old one had.
    const EngineError lost = errorOf([&] { first.query(QStringLiteral("SELECT 1")); });
    // libpq's own words for a lost link (no server fields to read them from).
    EXPECT_FALSE(lost.message().startsWith(QLatin1String("Engine error"))) << lost.what();
    EXPECT_FALSE(first.connection().alive());

    Database& second = db();
    EXPECT_TRUE(second.connection().alive());
    // A different process id proves that db() opened a new session instead of handing back the
    // dead one.
    EXPECT_NE(second.query(QStringLiteral("SELECT pg_backend_pid()")).rows[0][0], pid);
}

TEST_F(PostgresDriverTest, ServerNoticesStayOffStderr) {
    Database& d = db();
    // libpq prints notices to stderr unless a handler is installed, so descriptor 2 itself is
    // pointed at this file; replacing a C++ stream would miss that output.
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    // Pushes out text buffered earlier, which would otherwise land in the capture file and fail
    // the test.
    std::fflush(stderr);
    // Keeps the real stderr reachable for restoring it later.
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    dup2(capture.handle(), 2);
    try {
        d.execute(QStringLiteral(
            "DO $$BEGIN RAISE NOTICE 'vorlane notice'; RAISE WARNING 'vorlane warning'; END$$"));
    } catch (...) {
        // Restored before rethrowing, or the rest of the test run would write its stderr into the
        // temporary file.
        dup2(saved, 2);
        close(saved);
        throw;
    }
    // Flushed while descriptor 2 still points at the file, so a buffered notice is captured and
    // not sent to the real stderr.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The duplicated descriptor shares its offset with the file, so after any output the position
    // is at the end and a read would find nothing.
    capture.seek(0);
    EXPECT_EQ(capture.readAll().toStdString(), "");
}

}  // namespace
