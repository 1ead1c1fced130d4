/*
 * Checks how dataset fields turn SQL values into integers and text and back, and which errors they
 * raise when a conversion cannot be done. Tests create their tables with plain SQL through the
 * fixture, open them through a TTable or TQuery and then work on the field objects. Those that
 * write put the dataset into the append or edit state first, and a BeforePost handler can still
 * change the record while Post runs. The current Edition is shared state that two of the tests
 * switch, because rounding, errors and text lengths depend on it.
 */
#include "DataFixture.h"
#include "classlib/Fields.h"
#include "classlib/TQuery.h"
#include "classlib/TTable.h"

#include <optional>

namespace {

using Fields = DataTest;

// A case without want expects the read to throw, and errorClass and error then say which exception
// and message it must be.
struct MaxCase {
    const char* type;    // declared type of the one column V
    const char* values;  // SQL values for INSERT, "" for an empty table
    // Selects Edition::vorlane() when true, else Edition::vorlane32(). For NUMERIC this changes
    // the rounding and also the exception for a value that is too large.
    bool smallEdition;
    std::optional<qint32> want;
    const char* errorClass = nullptr;
    const char* error = nullptr;
};

// The largest value of a column, read as an integer, for every kind.
TEST_F(Fields, AsIntegerOfTheLargestValue) {
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The maximum of
    // an empty table is NULL, which reads as 0 for the number kinds but fails for CHAR, where it
    // becomes the empty text. DATE fails without any row too, so that refusal depends on the kind
    // and not on a value.
    const MaxCase cases[] = {
        {"INTEGER", "", false, 0},
        {"INTEGER", "(7),(-3)", false, 7},
        {"INTEGER", "(2147483647)", false, 2147483647},
        {"INTEGER",
         "(4294967296)",
         false,
         {},
         "EDatabaseError",
         "Value of field 'MAX(V)' is out of range"},
        {"SMALLINT", "(-5)", false, -5},
        {"WORD", "(65535)", false, 65535},
        {"BIGINT", "", false, 0},
        {"BIGINT", "(-2147483648)", false, qint32(-2147483647 - 1)},
        {"BIGINT",
         "(2147483648)",
         false,
         {},
         "EDatabaseError",
         "Value of field 'MAX(V)' is out of range"},
        {"FLOAT", "", false, 0},
        {"FLOAT", "(2.5)", false, 2},
        {"FLOAT", "(3.5)", false, 4},
        {"FLOAT", "(-2.5)", false, -2},
        {"FLOAT", "(3e9)", false, {}, "EInvalidOp", "Invalid floating point operation"},
        {"MONEY", "(2.5)", false, 2},
        {"NUMERIC(20,5)", "", false, 0},
        {"NUMERIC(20,5)", "(3.5)", false, 4},
        {"NUMERIC(20,5)", "(2.50004)", false, 2},  // four places first: 2.5000, then even
        {"NUMERIC(20,5)", "(2.50004)", true, 3},   // as floating point
        {"NUMERIC(20,5)",
         "(1e15)",
         false,
         {},
         "EDatabaseError",
         "Value of field 'MAX(V)' is out of range"},
        {"NUMERIC(20,5)", "(1e15)", true, {}, "EInvalidOp", "Invalid floating point operation"},
        {"CHAR(10)", "('41')", false, 41},
        {"CHAR(10)", "(' $FF')", false, 255},
        {"CHAR(10)", "('4 1')", false, {}, "EConvertError", "'4 1' is not a valid integer value"},
        {"CHAR(10)", "", false, {}, "EConvertError", "'' is not a valid integer value"},
        {"CHAR(10)", "(NULL)", false, {}, "EConvertError", "'' is not a valid integer value"},
        {"DATE",
         "('2024-01-02')",
         false,
         {},
         "EDatabaseError",
         "Cannot access field 'MAX(V)' as type Integer"},
        {"DATE", "", false, {}, "EDatabaseError", "Cannot access field 'MAX(V)' as type Integer"},
        {"BOOLEAN",
         "(1)",
         false,
         {},
         "EDatabaseError",
         "Cannot access field 'MAX(V)' as type Integer"},
        {"TEXT", "('41')", false, 41},
        {"MEMO",
         "('41')",
         false,
         {},
         "EDatabaseError",
         "Cannot access field 'MAX(V)' as type Integer"},
        {"BLOB",
         "(x'01')",
         false,
         {},
         "EDatabaseError",
         "Cannot access field 'MAX(V)' as type Integer"},
    };
    // Numbers the database files, so that each case creates its table K in a file of its own.
    int n = 0;
    for (const MaxCase& c : cases) {
        const QString file = path(QStringLiteral("max%1.db").arg(n++));
        // With empty values the INSERT is left out. MAX over no rows still returns one row,
        // holding NULL, so Fields(0) has a record to read.
        sql(file,
            QStringLiteral("CREATE TABLE K(V %1);").arg(QLatin1String(c.type)) +
                (*c.values ? QStringLiteral("INSERT INTO K VALUES %1;").arg(QLatin1String(c.values))
                           : QString()));
        // Set anew for each case, before the query opens, because the choice of the previous case
        // would otherwise still hold.
        Edition::setCurrent(c.smallEdition ? Edition::vorlane() : Edition::vorlane32());
        TQuery q(nullptr);
        q.SetDatabaseName(file);
        q.SQL().append(QStringLiteral("SELECT MAX(V) FROM K"));
        q.Open();
        // Names the case in a failure, for example "NUMERIC(20,5) (2.50004) (vorlane)", since all
        // cases fail at the same source lines.
        const std::string what =
            std::string(c.type) + " " + c.values + (c.smallEdition ? " (vorlane)" : "");
        if (c.want) {
            // An unexpected exception is reported here with its case, and the loop goes on to the
            // remaining ones.
            try {
                EXPECT_EQ(q.Fields(0)->AsInteger(), *c.want) << what;
            } catch (const Exception& e) {
                ADD_FAILURE() << what << ": " << e.ClassName() << " " << e.Message().toStdString();
            }
        } else {
            EXPECT_TRUE(throwsWith([&] { q.Fields(0)->AsInteger(); }, c.errorClass,
                                   QString::fromUtf8(c.error)))
                << what;
        }
    }
}

TEST_F(Fields, EveryKindHasItsClass) {
    sql(db,
        QStringLiteral("CREATE TABLE K(A INTEGER PRIMARY KEY AUTOINCREMENT, S CHAR(5), SM SMALLINT,"
                       " I INTEGER, W WORD, L BIGINT, B BOOLEAN, F FLOAT, C MONEY, N NUMERIC(10,2),"
                       " D DATE, T TIME, DT DATETIME, BY BYTES, M MEMO, BL BLOB, G GRAPHIC)"));
    TTable t(nullptr);
    t.SetDatabaseName(db);
    t.SetTableName(QStringLiteral("K"));
    t.Open();
    // In the order of the columns declared above; the loop pairs class name and field by position.
    const char* want[] = {"TAutoIncField",  "TStringField",   "TSmallintField", "TIntegerField",
                          "TWordField",     "TLargeintField", "TBooleanField",  "TFloatField",
                          "TCurrencyField", "TBCDField",      "TDateField",     "TTimeField",
                          "TDateTimeField", "TBytesField",    "TMemoField",     "TBlobField",
                          "TGraphicField"};
    // Fatal on purpose: with more fields than names the loop would read past the end of want.
    ASSERT_EQ(t.FieldCount(), int(std::size(want)));
    for (int i = 0; i < t.FieldCount(); ++i)
        EXPECT_STREQ(t.Fields(i)->ClassName(), want[i]) << t.Fields(i)->FieldName().toStdString();
    EXPECT_EQ(t.Fields(1)->Size(), 5);
}

// Starts with the range that comes with the column's kind, then gives fields a range of their own.
// Nothing is posted, so this concerns the fields' values in the appended record alone.
TEST_F(Fields, SetAsIntegerChecksTheRange) {
    sql(db, QStringLiteral("CREATE TABLE R(S SMALLINT, W WORD, I INTEGER)"));
    TTable t(nullptr);
    t.SetDatabaseName(db);
    t.SetTableName(QStringLiteral("R"));
    t.Open();
    t.Append();
    const QString range =
        QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4");
    EXPECT_TRUE(throwsWith([&] { t.Fields(0)->SetAsInteger(40000); }, "ERangeError",
                           range.arg("40000", "S", "-32768", "32767")));
    EXPECT_TRUE(throwsWith([&] { t.Fields(0)->SetAsInteger(-32769); }, "ERangeError",
                           range.arg("-32769", "S", "-32768", "32767")));
    EXPECT_TRUE(throwsWith([&] { t.Fields(1)->SetAsInteger(-1); }, "ERangeError",
                           range.arg("-1", "W", "0", "65535")));
    // The three refused writes left the record as Append made it; a value is checked before it
    // counts as a change.
    EXPECT_FALSE(t.Modified());

    t.Fields(0)->SetAsInteger(-32768);
    t.Fields(1)->SetAsInteger(65535);
    // Written as a subtraction because 2147483648 does not fit an int, so a plain -2147483648
    // would have a wider type.
    t.Fields(2)->SetAsInteger(-2147483647 - 1);
    EXPECT_EQ(t.Fields(1)->AsInteger(), 65535);
    EXPECT_EQ(t.Fields(2)->AsInteger(), -2147483647 - 1);

    // A range of the field's own replaces the kind's as soon as one bound is set.
    t.Fields(2)->MaxValue = 10;
    // MinValue is still unset and counts as 0, so -1 is refused although an INTEGER column could
    // hold it.
    EXPECT_TRUE(throwsWith([&] { t.Fields(2)->SetAsInteger(-1); }, "ERangeError",
                           range.arg("-1", "I", "0", "10")));
    t.Fields(2)->MinValue = 1;
    EXPECT_TRUE(throwsWith([&] { t.Fields(2)->SetAsInteger(11); }, "ERangeError",
                           range.arg("11", "I", "1", "10")));
    // The field's own range may also be wider than the kind's: 40000 was refused for this SMALLINT
    // column above and is accepted now.
    t.Fields(0)->MinValue = -40000;
    t.Fields(0)->MaxValue = 40000;
    t.Fields(0)->SetAsInteger(40000);
    EXPECT_EQ(t.Fields(0)->AsInteger(), 40000);
}

TEST_F(Fields, TextIntoFields) {
    sql(db, QStringLiteral("CREATE TABLE R(S CHAR(5), I INTEGER, F FLOAT, D DATE)"));
    TTable t(nullptr);
    t.SetDatabaseName(db);
    t.SetTableName(QStringLiteral("R"));
    t.Open();
    t.Append();
    // CHAR(5) cuts a longer text without an error, whereas the integer field below refuses a text
    // it cannot convert.
    t.Fields(0)->SetAsString(QStringLiteral("abcdefgh"));
    EXPECT_EQ(t.Fields(0)->AsString(), QStringLiteral("abcde"));
    t.Fields(1)->SetAsString(QStringLiteral(" -12"));
    EXPECT_EQ(t.Fields(1)->AsInteger(), -12);
    EXPECT_EQ(t.Fields(1)->AsString(), QStringLiteral("-12"));
    EXPECT_TRUE(throwsWith([&] { t.Fields(1)->SetAsString(QStringLiteral("12x")); },
                           "EConvertError",
                           QStringLiteral("'12x' is not a valid integer value for field 'I'")));
    t.Fields(2)->SetAsString(QStringLiteral("2.25"));
    EXPECT_EQ(t.Fields(2)->AsString(), QStringLiteral("2.25"));
    t.Fields(3)->SetAsString(QStringLiteral("2024-02-29"));
    EXPECT_EQ(t.Fields(3)->AsString(), QStringLiteral("2024-02-29"));
    // An empty text makes the integer field NULL; it neither becomes 0 nor fails as '12x' did.
    t.Fields(1)->SetAsString(QString());
    EXPECT_TRUE(t.Fields(1)->IsNull());
    EXPECT_EQ(t.Fields(1)->AsString(), QString());
    t.Post();
    // IFNULL is needed because joining with a NULL by || would make the whole result NULL.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT S || '|' || IFNULL(I, 'NULL') || '|' || D FROM R")),
              QStringLiteral("abcde|NULL|2024-02-29"));

    // IsValidChar judges a single character by the field's kind, without its place in the text. A
    // blank is therefore refused for the integer field, although SetAsString took " -12" above.
    struct CharCase {
        int field;
        char c;
        bool valid;
    } chars[] = {{1, '7', true},  {1, '+', true},  {1, '-', true}, {1, 'a', false},
                 {1, '.', false}, {1, ' ', false}, {2, '.', true}, {2, 'e', true},
                 {2, 'E', true},  {2, 'x', false}, {0, 'x', true}, {0, ' ', true}};
    for (const CharCase& c : chars)
        EXPECT_EQ(t.Fields(c.field)->IsValidChar(QLatin1Char(c.c)), c.valid)
            << c.field << " '" << c.c << "'";
}

// A number written into a string field too short for it is refused, not cut
// into another number, and the post that wrote it stores nothing; a text
// written as text is still cut to the size.
TEST_F(Fields, NumberTooLongForAStringFieldIsRefused) {
    // GEN holds two characters and a minus sign counts as one, so 12 and -9 fit while 100 and -10
    // do not.
    sql(db, QStringLiteral("CREATE TABLE NUMORA(TABLENAME CHAR(50) PRIMARY KEY, FIELDNAME CHAR(30),"
                           " GEN CHAR(2)); INSERT INTO NUMORA VALUES('T', 'F', '7')"));
    TTable t(nullptr);
    t.SetDatabaseName(db);
    t.SetTableName(QStringLiteral("NUMORA"));
    t.Open();
    qint32 next = 0;
    // Captures next by reference, so each pass of the loops below only assigns it. The write
    // happens inside Post, which is why the refusal comes out of Post.
    t.BeforePost = [&](TDataSet* ds) { ds->Fields(2)->SetAsInteger(next); };
    const QString tooLong = QStringLiteral("Value of field 'GEN' is too long");
    for (qint32 value : {12346, 100, -10, -2147483647 - 1}) {
        next = value;
        t.Edit();
        // A valid change to another field, to show that the refused number holds back the whole
        // row and not just GEN.
        t.Fields(1)->SetAsString(QStringLiteral("G"));
        EXPECT_TRUE(throwsWith([&] { t.Post(); }, "EDatabaseError", tooLong)) << value;
        // The failed post leaves the dataset in the edit state with the old GEN, so it has to be
        // cancelled before the next pass edits again.
        EXPECT_EQ(t.State(), TDataSetState::dsEdit);
        EXPECT_EQ(t.Fields(2)->AsString(), QStringLiteral("7"));
        t.Cancel();
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT FIELDNAME || '|' || GEN FROM NUMORA")),
                  QStringLiteral("F|7"));
    }
    for (qint32 value : {12, -9, 0}) {
        next = value;
        t.Edit();
        // No field was changed between Edit and Post; the number comes from the BeforePost handler
        // alone.
        t.Post();
        EXPECT_EQ(t.Fields(2)->AsString(), QString::number(value));
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT GEN FROM NUMORA")), QString::number(value));
    }
    t.Edit();
    t.Fields(2)->SetAsString(QStringLiteral("12346"));
    EXPECT_EQ(t.Fields(2)->AsString(), QStringLiteral("12"));
    t.Cancel();
}

// vorlane handles no text longer than 255 characters; vorlane32 has no limit.
TEST_F(Fields, SmallEditionCutsTexts) {
    // Both this text and the 302 characters written later fit CHAR(400), so any cut comes from the
    // edition and not from the column's size.
    const QString longText(300, QLatin1Char('x'));
    sql(db,
        QStringLiteral("CREATE TABLE R(S CHAR(400)); INSERT INTO R VALUES('%1')").arg(longText));
    for (bool small : {false, true}) {
        Edition::setCurrent(small ? Edition::vorlane() : Edition::vorlane32());
        TTable t(nullptr);
        t.SetDatabaseName(db);
        t.SetTableName(QStringLiteral("R"));
        t.Open();
        EXPECT_EQ(t.Fields(0)->AsString().size(), small ? 255 : 300);
        t.Edit();
        t.Fields(0)->SetAsString(longText + QStringLiteral("yy"));
        EXPECT_EQ(t.Fields(0)->AsString().size(), small ? 255 : 302);
        // Discards the edit, so the stored 300 characters are still there for the second pass.
        t.Cancel();
    }
}

}  // namespace
