/*
 * Checks that posting a row into a generator table fills its GEN column with the largest value of
 * the named table and field, plus one. The fixture binds SetGeneratorValue to BeforePost, so a
 * test goes through Post() and not through the lookup directly. The tests then compare the error
 * message, the row in the database, the table's own buffer and its state. They share one table
 * component, and a failed post leaves its row being inserted, so that row has to be closed or
 * cancelled before the next one is appended. The later tests repeat the checks on other table
 * layouts and on PostgreSQL.
 */
#include "classlib/DataFixture.h"
#include "classlib/TTable.h"
#include "engine/Engine.h"
#include "forms/GeneratorLookup.h"
#include "support/ScriptedDialogs.h"

#include <optional>

namespace {

using GeneratorLookup::SetGeneratorValue;

// The count belongs to the one engine instance, not to a table or a database. It only means
// something as a difference, so no other SQL may run between the two readings.
quint64 statements() {
    return engine::Engine::instance().statementCount();
}

// A generator table on a database of its own, with BeforePost bound the way
// the main window binds it; every case posts one new row.
class GeneratorValue : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        // The expected GEN values follow from these rows: ORDERNO has 5011 as its largest value
        // and so gives 5012, custno gives 8, and A gives 42. KINDS has a single row, so each of
        // its columns has that row's value as its maximum.
        sql(db, QStringLiteral(
                    "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
                    " PRIMARY KEY(TABLENAME));"
                    "CREATE TABLE ORDERS(ORDERNO INTEGER, custno INTEGER);"
                    "INSERT INTO ORDERS VALUES(5001, 7), (5011, 3);"
                    "CREATE TABLE A(ID INTEGER); INSERT INTO A VALUES(41);"
                    "CREATE TABLE EMPTY(ID INTEGER, F REAL, S CHAR(10));"
                    "CREATE TABLE NULLS(ID INTEGER); INSERT INTO NULLS VALUES(NULL);"
                    "CREATE TABLE KINDS(I INTEGER, SM SMALLINT, W WORD, F REAL, F2 FLOAT, M MONEY,"
                    " B NUMERIC(10,2), S CHAR(10), D DATE, L BOOLEAN, BL BLOB);"
                    "INSERT INTO KINDS VALUES(2147483647, -7, 65535, 2.5, 3.5, 9.5, 7.5, ' 41', "
                    " '2024-01-02', 1, x'00');"
                    "CREATE TABLE AUTO(ID INTEGER PRIMARY KEY AUTOINCREMENT, X INTEGER);"
                    "INSERT INTO AUTO(X) VALUES(1), (2), (3);"));
        table.SetDatabaseName(db);
        table.SetTableName(QStringLiteral("NUMORA"));
        // The handler runs inside Post(), before the row is written. An exception from the lookup
        // therefore leaves through Post() and stops the row from being stored.
        table.BeforePost = [this](TDataSet* ds) { SetGeneratorValue(*ds, &owner); };
        table.Open();
    }

    // Posts a new row; returns the error message, or nothing when it posted.
    std::optional<QString> post(const QString& tableName, const QString& fieldName) {
        // A caller whose last post failed closes or cancels the table before coming here again,
        // because the failed row is still in insert mode.
        table.Append();
        table.Fields(0)->SetAsString(tableName);
        table.Fields(1)->SetAsString(fieldName);
        try {
            table.Post();
        } catch (const Exception& e) {
            return e.Message();
        }
        // Success is nullopt and not an empty string, so an exception with an empty message still
        // counts as a failure.
        return std::nullopt;
    }

    // Reads with a query of its own, so it sees what reached the database and not what the table
    // component holds. SQLite compares the key by case, so pass the name as the row keeps it:
    // "KINDS" for a row typed as "kinds".
    QString stored(const QString& column, const QString& key) {
        return scalar(
            db, QStringLiteral("SELECT %1 FROM NUMORA WHERE TABLENAME = '%2'").arg(column, key));
    }

    // Declared before the table because the table's constructor takes its address. Members are
    // destroyed in reverse order, so the table also goes before its owner.
    TComponent owner;
    TTable table{&owner};
};

TEST_F(GeneratorValue, LargestValueOfEachKindPlusOne) {
    struct Case {
        const char* field;
        // GEN is a 32-bit integer. The wrapped case is written as -2147483647 - 1 because
        // 2147483648 does not fit an int. The WORD case gives 65536, which is past 16 bits but
        // fits here.
        qint32 gen;
    } cases[] = {
        {"I", -2147483647 - 1},  // 2147483647 + 1 wraps, without an error
        {"SM", -6},
        {"W", 65536},
        {"F", 3},   // 2.5 rounds to the even 2
        {"F2", 5},  // 3.5 rounds to the even 4
        {"M", 11},  // 9.5 rounds to 10
        {"B", 9},   // 7.5 rounds to 8
        {"S", 42},  // the text " 41"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each case stores the same key, KINDS, and TABLENAME is the primary key, so the earlier
        // row has to go first. The table is closed around the DELETE so that it does not go on
        // showing the removed row.
        table.Close();
        sql(db, QStringLiteral("DELETE FROM NUMORA"));
        table.Open();
        ASSERT_EQ(post(QStringLiteral("kinds"), QString::fromLatin1(c.field)), std::nullopt);
        EXPECT_EQ(stored(QStringLiteral("GEN"), QStringLiteral("KINDS")), QString::number(c.gen));
        EXPECT_EQ(table.Fields(2)->AsInteger(), c.gen);  // read back into the grid's row
    }
}

// MAX over no rows and MAX over nothing but nulls are both null. For a numeric column that counts
// as 0, and one is added. AUTO is the contrast: its three rows are numbered 1 to 3 by the
// database, so the result is 4.
TEST_F(GeneratorValue, EmptyOrNullColumnsGiveOneWhenNumeric) {
    EXPECT_EQ(post(QStringLiteral("EMPTY"), QStringLiteral("ID")), std::nullopt);
    EXPECT_EQ(stored(QStringLiteral("GEN"), QStringLiteral("EMPTY")), QStringLiteral("1"));
    EXPECT_EQ(post(QStringLiteral("NULLS"), QStringLiteral("ID")), std::nullopt);
    EXPECT_EQ(stored(QStringLiteral("GEN"), QStringLiteral("NULLS")), QStringLiteral("1"));
    EXPECT_EQ(post(QStringLiteral("AUTO"), QStringLiteral("ID")), std::nullopt);
    EXPECT_EQ(stored(QStringLiteral("GEN"), QStringLiteral("AUTO")), QStringLiteral("4"));
}

// The name is cut at the first dot: "a.b.c" is stored as "A.B.C" but looks up A, whose 41 gives
// 42. The stored names all differ, so the cases can share the table without breaking its primary
// key.
TEST_F(GeneratorValue, NamesAreUpperCasedCutAndTrimmedForTheLookupOnly) {
    struct Case {
        const char* typed;
        const char* field;
        const char* storedName;
        const char* gen;
    } cases[] = {
        {"orders.db", "ORDERNO", "ORDERS.DB", "5012"},
        {"a.b.c", "ID", "A.B.C", "42"},
        {"Orders", "custno", "ORDERS", "8"},                // the field name as typed
        {"  orders  ", " ORDERNO ", "  ORDERS  ", "5012"},  // blanks kept in the row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString name = QString::fromUtf8(c.storedName);
        ASSERT_EQ(post(QString::fromUtf8(c.typed), QString::fromUtf8(c.field)), std::nullopt);
        EXPECT_EQ(stored(QStringLiteral("GEN"), name), QString::fromLatin1(c.gen));
        // The field name is stored exactly as typed. " ORDERNO " keeps its blanks in the row
        // although the lookup used it without them.
        EXPECT_EQ(stored(QStringLiteral("FIELDNAME"), name), QString::fromUtf8(c.field));
    }
}

// The messages quote the name after it was upper-cased and cut. ".db" is reported as '' since
// nothing stands before its dot, and quoted or bracketed names are refused even though SQL would
// accept them.
TEST_F(GeneratorValue, NamesThatAreNoPlainIdentifiersSendNothing) {
    struct Case {
        const char* typed;
        const char* field;
        const char* message;
    } cases[] = {
        {"ORD ERS", "ORDERNO", "'ORD ERS' is not a valid table name"},
        {"ORDERS", "ORDER NO", "'ORDER NO' is not a valid field name"},
        {"ORDERS", "MAX(ORDERNO)", "'MAX(ORDERNO)' is not a valid field name"},
        {"ORDERS; DROP TABLE ORDERS", "ORDERNO",
         "'ORDERS; DROP TABLE ORDERS' is not a valid table name"},
        {"ORDERS", "ORDERNO) FROM ORDERS --",
         "'ORDERNO) FROM ORDERS --' is not a valid field name"},
        {"\"ORDERS\"", "ORDERNO", "'\"ORDERS\"' is not a valid table name"},
        {"[ORDERS]", "ORDERNO", "'[ORDERS]' is not a valid table name"},
        {"O'RDERS", "ORDERNO", "'O'RDERS' is not a valid table name"},
        {"ORDERS,A", "ORDERNO", "'ORDERS,A' is not a valid table name"},
        {"ORDERS/**/", "ORDERNO", "'ORDERS/**/' is not a valid table name"},
        {"1ORDERS", "ORDERNO", "'1ORDERS' is not a valid table name"},
        {".db", "ORDERNO", "'' is not a valid table name"},
        {"ORDERS", "", "'' is not a valid field name"},
        {"\xc3\xa9t\xc3\xa9.db", "ID", "'\xc3\xa9T\xc3\xa9' is not a valid table name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Closing drops the row that the previous case left in insert mode, and reopening gives
        // the next case a clean start.
        table.Close();
        table.Open();
        // Taken after Open(), so that statements sent by opening the table are not counted against
        // the post.
        const quint64 before = statements();
        EXPECT_EQ(post(QString::fromUtf8(c.typed), QString::fromUtf8(c.field)),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(statements(), before) << "a statement reached the engine";
        // The row stays in insert mode with the user's text in it, so the name can be corrected
        // and posted again.
        EXPECT_EQ(table.State(), TDataSetState::dsInsert);
        EXPECT_EQ(table.Fields(1)->AsString(), QString::fromUtf8(c.field));
    }
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM NUMORA")), QStringLiteral("0"));
    // The two seeded rows are still there, which shows that the DROP TABLE text among the names
    // was not executed.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM ORDERS")), QStringLiteral("2"));
}

TEST_F(GeneratorValue, AccentedLetterStaysAndFailsBeforeTheDot) {
    EXPECT_EQ(post(QStringLiteral("\u00e9t\u00e9"), QStringLiteral("ID")),
              QStringLiteral("'\u00e9T\u00e9' is not a valid table name"));
    // The upper-cased name is already in the row although the post failed, so it is written back
    // before the name is checked. Only the plain letter changed: the t became T and the accented
    // letters stayed small.
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("\u00e9T\u00e9"));
    // Ends the failed insert, since the next post() appends a row.
    table.Cancel();
    // After the dot the accent goes to no lookup, and the row stores it unchanged.
    EXPECT_EQ(post(QStringLiteral("a.\u00e9"), QStringLiteral("ID")), std::nullopt);
    EXPECT_EQ(stored(QStringLiteral("GEN"), QStringLiteral("A.\u00e9")), QStringLiteral("42"));
}

// These names pass the identifier check, so the failure comes from running the lookup or from
// reading its result. The text column of EMPTY fails where a numeric one gives 1, because its null
// maximum is read as '' and that is no integer.
TEST_F(GeneratorValue, FailedLookupKeepsTheRowAsTheUserLeftIt) {
    struct Case {
        const char* typed;
        const char* field;
        const char* message;
    } cases[] = {
        {"nosuch", "ID", "no such table: NOSUCH"},
        {"orders", "NOSUCH", "no such column: ORDERS.NOSUCH"},
        {"empty", "S", "'' is not a valid integer value"},
        // The largest value keeps its column's kind, the column named through
        // its table: a date, a logical or a blob is no integer.
        {"kinds", "D", "Cannot access field 'MAX(KINDS.D)' as type Integer"},
        {"kinds", "L", "Cannot access field 'MAX(KINDS.L)' as type Integer"},
        {"kinds", "BL", "Cannot access field 'MAX(KINDS.BL)' as type Integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        table.Close();
        table.Open();
        const std::optional<QString> error =
            post(QString::fromUtf8(c.typed), QString::fromUtf8(c.field));
        // This has to be an ASSERT: the checks below dereference the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains(QString::fromUtf8(c.message))) << error->toStdString();
        EXPECT_EQ(table.State(), TDataSetState::dsInsert);
        // The table name is upper-cased even when the lookup fails, while the field name stays as
        // typed and GEN stays null.
        EXPECT_EQ(table.Fields(0)->AsString(), QString::fromUtf8(c.typed).toUpper());
        EXPECT_EQ(table.Fields(1)->AsString(), QString::fromUtf8(c.field));
        EXPECT_TRUE(table.Fields(2)->IsNull());
    }
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM NUMORA")), QStringLiteral("0"));
    // The owner holds no query left over from a failed lookup.
    EXPECT_EQ(owner.ComponentCount(), 1);
}

// Words that SQL reads as constants or functions where a column name may
// stand: named through their table they are no columns, and fail with the
// engine's own error instead of giving a GEN.
TEST_F(GeneratorValue, WordsThatAreNoColumnsFailWithTheEnginesError) {
    // TI holds real numbers, so a word taken as a constant would give a result instead of an
    // error: MAX(TRUE) is 1 in SQLite, which would post 2.
    sql(db, QStringLiteral("CREATE TABLE TI(ID INTEGER); INSERT INTO TI VALUES(41), (7), (9);"
                           "CREATE TABLE TRUE(ID INTEGER); INSERT INTO TRUE VALUES(12);"));
    struct Case {
        const char* typed;
        const char* field;
        const char* error;  // a part of the engine's error
    } cases[] = {
        {"ti", "TRUE", "no such column: TI.TRUE"},
        {"ti", "false", "no such column: TI.false"},
        {"ti", "NULL", "near \"NULL\": syntax error"},
        {"ti", "CURRENT_DATE", "no such column: TI.CURRENT_DATE"},
        {"ti", "CURRENT_TIME", "no such column: TI.CURRENT_TIME"},
        {"ti", "current_timestamp", "no such column: TI.current_timestamp"},
        {"ti", "USER", "no such column: TI.USER"},
        // As the table's name: a word that can name no table is a syntax error.
        {"null", "ID", "syntax error"},
        {"current_date", "ID", "syntax error"},
        {"false", "ID", "no such table: FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.field);
        table.Close();
        table.Open();
        const std::optional<QString> error =
            post(QString::fromUtf8(c.typed), QString::fromUtf8(c.field));
        ASSERT_TRUE(error.has_value())
            << "posted GEN " << table.Fields(2)->AsString().toStdString();
        EXPECT_TRUE(error->contains(QString::fromUtf8(c.error))) << error->toStdString();
        EXPECT_EQ(table.State(), TDataSetState::dsInsert);
        EXPECT_TRUE(table.Fields(2)->IsNull());
    }
    // Ends the insert left by the last failing case, because the loop below posts without
    // reopening the table.
    table.Cancel();
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM NUMORA")), QStringLiteral("0"));

    // Real columns, the row id and a table whose name is such a word work as before.
    struct Works {
        const char* typed;
        const char* field;
        const char* gen;
    } works[] = {{"ti", "ID", "42"}, {"ti.x", "rowid", "4"}, {"true", "ID", "13"}};
    // "ti.x" reads TI a second time under another key, so it does not collide with the first row.
    // TI has three rows, so its largest rowid is 3 and GEN is 4.
    for (const Works& w : works) {
        SCOPED_TRACE(w.typed);
        ASSERT_EQ(post(QString::fromUtf8(w.typed), QString::fromUtf8(w.field)), std::nullopt);
        EXPECT_EQ(stored(QStringLiteral("GEN"), QString::fromUtf8(w.typed).toUpper()),
                  QString::fromLatin1(w.gen));
    }
}

// The first post stores 5012. After 6000 is added, posting an edit of the same row runs the
// handler again, and the typed 99 is replaced by 6001.
TEST_F(GeneratorValue, EveryPostRecomputesAndOverwritesATypedGen) {
    ASSERT_EQ(post(QStringLiteral("ORDERS"), QStringLiteral("ORDERNO")), std::nullopt);
    sql(db, QStringLiteral("INSERT INTO ORDERS VALUES(6000, 1)"));
    table.Edit();
    table.Fields(2)->SetAsInteger(99);
    table.Post();
    EXPECT_EQ(stored(QStringLiteral("GEN"), QStringLiteral("ORDERS")), QStringLiteral("6001"));
}

TEST_F(GeneratorValue, GeneratorTablesOfOtherShapes) {
    table.Close();
    const QString other = path(QStringLiteral("other.db"));
    sql(other, QStringLiteral("CREATE TABLE NUMORA(TABLENAME CHAR(50) PRIMARY KEY);"
                              "CREATE TABLE N2(TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30));"
                              "CREATE TABLE N3(TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30),"
                              " GEN SMALLINT);"
                              "CREATE TABLE T(ID INTEGER); INSERT INTO T VALUES(32767);"));
    table.SetDatabaseName(other);
    table.Open();
    // The row is filled by hand because post() also writes Fields(1), which this one-column table
    // does not have.
    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral("t"));
    quint64 before = statements();
    EXPECT_TRUE(throwsWith([&] { table.Post(); }, "EListError",
                           QStringLiteral("List index out of bounds")));
    // With no field name to read, the handler fails before it sends a lookup.
    EXPECT_EQ(statements(), before);

    table.Close();
    table.SetTableName(QStringLiteral("N2"));
    table.Open();
    before = statements();
    EXPECT_EQ(post(QStringLiteral("t"), QStringLiteral("ID")),
              QStringLiteral("List index out of bounds"));
    // Here both names exist, so the lookup is sent, and the error comes only when the missing
    // third column is needed.
    EXPECT_EQ(statements(), before + 1);  // the lookup ran first

    table.Close();
    table.SetTableName(QStringLiteral("N3"));
    table.Open();
    // T's largest value is 32767, so the result is 32768, one more than a SMALLINT holds. The
    // field refuses it with a range error, unlike the INTEGER maximum, which wraps.
    EXPECT_EQ(post(QStringLiteral("t"), QStringLiteral("ID")),
              QStringLiteral("32768 is not a valid value for field 'GEN'. The allowed range is "
                             "-32768 to 32767"));
}

TEST_F(GeneratorValue, OnPostgres) {
    VORLANE_REQUIRE_PG();
    const PgServer* server = PgServer::get();
    // The tables are dropped before they are created, so leftovers of an earlier run do not make
    // the CREATE statements fail. IF EXISTS covers a first run.
    server->exec(QStringLiteral(
        "DROP TABLE IF EXISTS gv_kinds; DROP TABLE IF EXISTS gv_empty; DROP TABLE IF EXISTS gv_ti;"
        "CREATE TABLE gv_kinds(i INTEGER, sm SMALLINT, n NUMERIC(10,2), s VARCHAR(10), d DATE);"
        "INSERT INTO gv_kinds VALUES(2147483647, 12, 7.5, '41', '2024-01-02');"
        "CREATE TABLE gv_empty(i INTEGER, s VARCHAR(10));"
        "CREATE TABLE gv_ti(id INTEGER); INSERT INTO gv_ti VALUES(41);"
        // A table that only a quoted name can make: typed plain, it is the word.
        "DROP TABLE IF EXISTS \"user\"; CREATE TABLE \"user\"(id INTEGER);"
        "INSERT INTO \"user\" VALUES(7);"
        "DROP TABLE IF EXISTS gv_numora;"
        "CREATE TABLE gv_numora(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
        " PRIMARY KEY(TABLENAME))"));
    ScriptedDialogs dialogs;
    // The login answer is queued before Open(), which is where the table first needs the server.
    dialogs.answerLogin(server->user, server->password);
    table.Close();
    table.SetDatabaseName(QString::fromLatin1(kPgAlias));
    table.SetTableName(QStringLiteral("gv_numora"));
    table.Open();
    // Each row expects either a GEN or an error, never one for the other.
    struct Case {
        // The part after the dot only keeps the keys apart. Rows that post stay in gv_numora, so
        // each successful case needs a TABLENAME of its own, while the lookup sees just the part
        // before the dot.
        const char* typed;
        const char* field;
        const char* gen;    // the GEN posted, or nullptr when the post must fail
        const char* error;  // a part of that error
    } cases[] = {
        {"gv_kinds", "i", "-2147483648", nullptr},
        {"gv_kinds.sm", "SM", "13", nullptr},  // the name folds the way PostgreSQL folds it
        {"gv_kinds.n", "n", "9", nullptr},
        {"gv_kinds.s", "s", "42", nullptr},
        {"gv_empty", "i", "1", nullptr},
        {"gv_ti", "ID", "42", nullptr},
        {"gv_empty.s", "s", nullptr, "'' is not a valid integer value"},
        {"gv_kinds.d", "d", nullptr, "as type Integer"},
        {"gv_nosuch", "i", nullptr, "does not exist"},
        {"gv_kinds.x", "i;", nullptr, "'i;' is not a valid field name"},
        // Words read as constants where a column may stand are no columns.
        {"gv_ti", "TRUE", nullptr, "column gv_ti.true does not exist"},
        {"gv_ti", "false", nullptr, "column gv_ti.false does not exist"},
        {"gv_ti", "NULL", nullptr, "column gv_ti.null does not exist"},
        {"gv_ti", "CURRENT_DATE", nullptr, "column gv_ti.current_date does not exist"},
        {"gv_ti", "CURRENT_TIME", nullptr, "column gv_ti.current_time does not exist"},
        {"gv_ti", "CURRENT_TIMESTAMP", nullptr, "column gv_ti.current_timestamp does not exist"},
        {"gv_ti", "LOCALTIMESTAMP", nullptr, "column gv_ti.localtimestamp does not exist"},
        {"gv_ti", "user", nullptr, "column gv_ti.user does not exist"},
        {"gv_ti", "CURRENT_USER", nullptr, "column gv_ti.current_user does not exist"},
        {"gv_ti", "SESSION_USER", nullptr, "column gv_ti.session_user does not exist"},
        {"gv_ti", "CURRENT_ROLE", nullptr, "column gv_ti.current_role does not exist"},
        {"gv_ti", "CURRENT_CATALOG", nullptr, "column gv_ti.current_catalog does not exist"},
        {"gv_ti", "CURRENT_SCHEMA", nullptr, "column gv_ti.current_schema does not exist"},
        // As the table's name such a word reads no function's row either.
        {"user", "id", nullptr, "syntax error"},
        {"current_user", "current_user", nullptr, "syntax error"},
        {"current_date", "id", nullptr, "syntax error"},
        {"session_user.x", "id", nullptr, "syntax error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.field);
        const std::optional<QString> error =
            post(QString::fromUtf8(c.typed), QString::fromUtf8(c.field));
        if (c.gen) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(table.Fields(2)->AsString(), QString::fromUtf8(c.gen));
            EXPECT_EQ(table.Fields(0)->AsString(), QString::fromUtf8(c.typed).toUpper());
            EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
        } else {
            ASSERT_TRUE(error.has_value())
                << "posted GEN " << table.Fields(2)->AsString().toStdString();
            EXPECT_TRUE(error->contains(QString::fromUtf8(c.error))) << error->toStdString();
            // The login role and the database show nowhere.
            EXPECT_FALSE(error->contains(server->user)) << error->toStdString();
            EXPECT_TRUE(table.Fields(2)->IsNull());
            // The table is not reopened between cases, so the failed insert has to be cancelled
            // here before the next row is appended.
            table.Cancel();
        }
    }
    // The name needs its quotes, as a plain user is a keyword in PostgreSQL. If an ASSERT ends the
    // test early this is skipped, and the DROP at the start of the next run removes the table.
    server->exec(QStringLiteral("DROP TABLE \"user\""));
}

}  // namespace
