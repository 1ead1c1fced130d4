/*
 * Tests a table and a query dataset against a real SQLite file: opening, editing, posting,
 * cancelling, deleting and telling linked listeners. Each test begins with the same two rows,
 * drives the dataset through its public calls, and then compares what the dataset shows with what
 * the file holds. The file is read back over a separate connection, so a value that exists only in
 * the dataset's row buffer cannot pass for a stored one. Edits travel from Insert, Append or Edit
 * through the fields to Post, and a failed step must leave both sides as they were.
 */
#include "DataFixture.h"
#include "classlib/TQuery.h"
#include "classlib/TTable.h"

#include <QFileInfo>

#include <vector>

namespace {

class DataSets : public DataTest {
protected:
    // The base set-up has to run first, because it chooses the path in `db` and stops any engine
    // left running. The rows are then written through SQLite directly, so the file exists before
    // the table is pointed at it.
    void SetUp() override {
        DataTest::SetUp();
        sql(db, QStringLiteral(
                    "CREATE TABLE NUMORA(TABLENAME CHAR(50), FIELDNAME CHAR(30), GEN INTEGER,"
                    " PRIMARY KEY(TABLENAME));"
                    "INSERT INTO NUMORA VALUES('A', 'X', 1), ('B', 'Y', 2);"));
        table.SetDatabaseName(db);
        table.SetTableName(QStringLiteral("NUMORA"));
    }
    // The table is closed while the engine still runs; the base tear-down stops the engine.
    void TearDown() override {
        table.Close();
        DataTest::TearDown();
    }
    // Gives the whole table as one string in key order, such as "A:X:1,B:Y:2". IFNULL is needed
    // because joining a NULL with || makes the entire row NULL, and group_concat would then skip
    // that row silently.
    QString stored() const {
        return scalar(db, QStringLiteral("SELECT group_concat(TABLENAME || ':' ||"
                                         " IFNULL(FIELDNAME, 'NULL') || ':' ||"
                                         " IFNULL(GEN, 'NULL'), ',') FROM"
                                         " (SELECT * FROM NUMORA ORDER BY TABLENAME)"));
    }

    TTable table{nullptr};
};

// Keeps each event with its number in order of arrival, so a test can ask afterwards what was
// sent.
struct Recorder : TDataLink {
    std::vector<std::pair<TDataEvent, int>> events;
    void DataEvent(TDataSet*, TDataEvent event, int row) override {
        events.emplace_back(event, row);
    }
    // Ignores order and repeats: one match anywhere since the last clear is enough.
    bool saw(TDataEvent event, int row) const {
        for (const auto& e : events)
            if (e.first == event && e.second == row)
                return true;
        return false;
    }
};

TEST_F(DataSets, OpenReadsRowsAndFields) {
    table.Open();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    ASSERT_EQ(table.FieldCount(), 3);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.CurrentRow(), 0);
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("A"));
    // Row 1, column 2 is the GEN of 'B', read while the current row is still 0.
    EXPECT_EQ(table.RowValue(1, 2).toLongLong(), 2);
    // The column is not declared NOT NULL; being the primary key is what makes it required here.
    EXPECT_TRUE(table.Fields(0)->Required());
    // With three fields the valid indexes are 0 to 2, so 3 is the first one past the end and -1
    // the first one before the start.
    EXPECT_TRUE(throwsWith([&] { table.Fields(3); }, "EListError",
                           QStringLiteral("List index out of bounds")));
    EXPECT_TRUE(throwsWith([&] { table.Fields(-1); }, "EListError",
                           QStringLiteral("List index out of bounds")));
    EXPECT_TRUE(throwsWith([&] { table.Fields(2)->SetAsInteger(5); }, "EDatabaseError",
                           QStringLiteral("Dataset not in edit or insert mode")));
}

TEST_F(DataSets, OpenFailuresLeaveTheDatasetClosed) {
    const QString missing = path(QStringLiteral("missing.db"));
    table.SetDatabaseName(missing);
    EXPECT_THROW(table.Open(), EDBEngineError);
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(QFileInfo::exists(missing)) << "a table open must not create a database";

    // Here the file exists and only the table is missing, so the failure comes at a later stage
    // than above, and no fields may be left behind.
    table.SetDatabaseName(db);
    table.SetTableName(QStringLiteral("NOSUCH"));
    EXPECT_THROW(table.Open(), EDBEngineError);
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.FieldCount(), 0);
}

TEST_F(DataSets, DatabaseNameRefusedWhileOpenAndCutInTheSmallEdition) {
    const struct {
        const Edition& edition;
        const char* refusal;
    } editions[] = {
        {Edition::vorlane32(), "Cannot perform this operation on an open dataset"},
        {Edition::vorlane(), "Cannot perform this operation on an open database"},
    };
    // The name is set while the table is closed, which both editions accept; only the second
    // attempt, after Open, is refused, and the old name must survive it.
    for (const auto& e : editions) {
        Edition::setCurrent(e.edition);
        table.SetDatabaseName(db);
        table.Open();
        EXPECT_TRUE(throwsWith([&] { table.SetDatabaseName(QStringLiteral("other")); },
                               "EDatabaseError", QString::fromUtf8(e.refusal)));
        EXPECT_EQ(table.DatabaseName(), db);
        table.Close();
    }
    // The name is 100 characters long: the small edition keeps the first 79, the slash and 78
    // letters, while the main edition keeps them all.
    const QString longName = QStringLiteral("/") + QString(99, QLatin1Char('d'));
    Edition::setCurrent(Edition::vorlane());
    table.SetDatabaseName(longName);
    EXPECT_EQ(table.DatabaseName(), longName.left(79));
    Edition::setCurrent(Edition::vorlane32());
    table.SetDatabaseName(longName);
    EXPECT_EQ(table.DatabaseName(), longName);
}

TEST_F(DataSets, PostRunsInOrderAndShowsTheRowAsTheWriteStoredIt) {
    // The database changes the row on its own after the write: SQLite returns
    // the row as the INSERT stored it, and the dataset shows that.
    sql(db, QStringLiteral("CREATE TRIGGER T AFTER INSERT ON NUMORA BEGIN"
                           " UPDATE NUMORA SET FIELDNAME = 'by trigger'"
                           " WHERE TABLENAME = new.TABLENAME; END;"));
    table.Open();
    int calls = 0;
    table.BeforePost = [&](TDataSet* ds) {
        ++calls;
        EXPECT_EQ(ds, &table);
        EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
        EXPECT_EQ(ds->Fields(0)->AsString(), QStringLiteral("c"));
        EXPECT_EQ(stored(), QStringLiteral("A:X:1,B:Y:2")) << "nothing written before BeforePost";
        // Changes made inside the handler still belong to this post: the typed 'c' is stored as
        // 'C', with 42 beside it.
        ds->Fields(0)->SetAsString(QStringLiteral("C"));
        ds->Fields(2)->SetAsInteger(42);
    };
    table.Append();
    // The appended row counts at once, before it is posted.
    EXPECT_EQ(table.RecordCount(), 3);
    table.Fields(0)->SetAsString(QStringLiteral("c"));
    table.Fields(1)->SetAsString(QStringLiteral("typed"));
    table.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.CurrentRow(), 2);
    // The dataset shows 'typed' while the file already holds 'by trigger'; this difference is the
    // point of the test.
    EXPECT_EQ(table.Fields(1)->AsString(), QStringLiteral("typed"));
    EXPECT_EQ(stored(), QStringLiteral("A:X:1,B:Y:2,C:by trigger:42"));

    // An edit goes through the same steps and updates the row in place.
    table.BeforePost = [&](TDataSet* ds) {
        ++calls;
        EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
        EXPECT_EQ(ds->Fields(1)->AsString(), QStringLiteral("Z"));
    };
    // Moves back to row 'A'. The trigger fires on inserts only, so 'Z' reaches the file unchanged.
    table.First();
    table.Edit();
    table.Fields(1)->SetAsString(QStringLiteral("Z"));
    table.Post();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(stored(), QStringLiteral("A:Z:1,B:Y:2,C:by trigger:42"));
}

TEST_F(DataSets, FailedPostKeepsTheRowAndWritesNothing) {
    table.Open();
    table.Last();
    // A required field without a value stops the post before BeforePost.
    bool beforePostRan = false;
    table.BeforePost = [&](TDataSet*) { beforePostRan = true; };
    table.Insert();
    // Insert places the new row before the current one: Last stood on row 1, so the new row takes
    // index 1 and 'B' moves down.
    EXPECT_EQ(table.CurrentRow(), 1);
    table.Fields(1)->SetAsString(QStringLiteral("F"));
    EXPECT_TRUE(throwsWith([&] { table.Post(); }, "EDatabaseError",
                           QStringLiteral("Field 'TABLENAME' must have a value")));
    EXPECT_FALSE(beforePostRan);
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);

    // A throwing BeforePost: its writes stay in the row, nothing reaches the database.
    table.BeforePost = [](TDataSet* ds) {
        ds->Fields(2)->SetAsInteger(99);
        throw EDatabaseError(QStringLiteral("refused"));
    };
    table.Fields(0)->SetAsString(QStringLiteral("N"));
    EXPECT_TRUE(throwsWith([&] { table.Post(); }, "EDatabaseError", QStringLiteral("refused")));
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(table.CurrentRow(), 1);
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("N"));
    EXPECT_EQ(table.Fields(1)->AsString(), QStringLiteral("F"));
    EXPECT_EQ(table.Fields(2)->AsInteger(), 99);
    // Moving away posts first and so fails the same way, without moving.
    EXPECT_THROW(table.First(), EDatabaseError);
    EXPECT_EQ(table.CurrentRow(), 1);
    EXPECT_EQ(stored(), QStringLiteral("A:X:1,B:Y:2"));

    // The engine refuses the write (duplicate key): same state, engine's error.
    table.BeforePost = nullptr;
    // The row is still the one from the failed posts, so changing its key to the existing 'A' is
    // enough to cause the clash.
    table.Fields(0)->SetAsString(QStringLiteral("A"));
    EXPECT_THROW(table.Post(), EDBEngineError);
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("A"));
    EXPECT_EQ(stored(), QStringLiteral("A:X:1,B:Y:2"));
}

TEST_F(DataSets, LockedDatabaseFailsThePostWithTheEnginesError) {
    // Opened before the lock is taken, since opening has to read the rows and an exclusive lock
    // could block that too.
    table.Open();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral("L"));
    try {
        table.Post();
        ADD_FAILURE() << "post through a lock succeeded";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("database is locked"));
        // SQLite's extended codes keep the primary code in the low byte, so the mask accepts any
        // kind of busy: 517 & 0xff is 5, which is SQLITE_BUSY.
        EXPECT_EQ(e.ErrorCode() & 0xff, SQLITE_BUSY);
    }
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    // The lock must go before the file is read back, because `stored` uses a connection of its own
    // that the lock would also hold off.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(stored(), QStringLiteral("A:X:1,B:Y:2"));
    table.Post();  // once the lock is gone the same row goes through
    EXPECT_EQ(stored(), QStringLiteral("A:X:1,B:Y:2,L:NULL:NULL"));
}

TEST_F(DataSets, CloseCancelAndDeleteWriteNothingUnposted) {
    table.Open();
    // Stays at 0 to the end, which shows that no path in this test posts behind the caller's back.
    int beforePost = 0;
    table.BeforePost = [&](TDataSet*) { ++beforePost; };

    table.Edit();
    table.Fields(1)->SetAsString(QStringLiteral("changed"));
    table.Close();
    EXPECT_FALSE(table.Active());
    // Reopening reads the rows afresh, so 'X' proves the edit was dropped and not written by
    // Close.
    table.Open();
    EXPECT_EQ(table.Fields(1)->AsString(), QStringLiteral("X"));

    table.Edit();
    table.Fields(1)->SetAsString(QStringLiteral("changed"));
    table.Cancel();
    EXPECT_EQ(table.Fields(1)->AsString(), QStringLiteral("X"));

    table.Insert();
    EXPECT_EQ(table.RecordCount(), 3);
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("A"));

    // A row being inserted is only dropped by Delete; nothing reaches the engine.
    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral("Q"));
    // Taken just before Delete, so an equal count afterwards means that no statement at all was
    // sent.
    const quint64 sent = engine::Engine::instance().statementCount();
    table.Delete();
    EXPECT_EQ(engine::Engine::instance().statementCount(), sent);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.RecordCount(), 2);

    // An unchanged new row disappears when the user moves away.
    table.Append();
    // Unlike a row with values in it, which First would try to post, an untouched one is dropped
    // without an error.
    table.First();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.CurrentRow(), 0);

    // This row is stored, so Delete removes it from the file as well, and 'B' moves up to become
    // the current row.
    table.Delete();
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.Fields(0)->AsString(), QStringLiteral("B"));
    EXPECT_EQ(beforePost, 0);
    EXPECT_EQ(stored(), QStringLiteral("B:Y:2"));
    table.Delete();
    EXPECT_TRUE(table.IsEmpty());
    // An empty dataset has no current row, which is shown as -1, and a further Delete has nothing
    // to work on.
    EXPECT_EQ(table.CurrentRow(), -1);
    EXPECT_THROW(table.Delete(), EDatabaseError);
}

TEST_F(DataSets, DataLinksFollowEveryChange) {
    Recorder link;
    table.AddDataLink(&link);
    table.Open();
    // The number sent with an event depends on its kind: -1 when the dataset as a whole is meant,
    // a row index for inserted, removed and scrolled rows, and a field index for a changed record,
    // as with field 2 below.
    EXPECT_TRUE(link.saw(TDataEvent::ActiveChanged, -1));
    table.Insert();
    EXPECT_TRUE(link.saw(TDataEvent::RowInserted, 0));
    table.Fields(2)->SetAsInteger(1);
    EXPECT_TRUE(link.saw(TDataEvent::RecordChanged, 2));
    table.Cancel();
    EXPECT_TRUE(link.saw(TDataEvent::RowRemoved, 0));
    table.Next();
    EXPECT_TRUE(link.saw(TDataEvent::Scrolled, 1));
    // Without this the ActiveChanged recorded by Open would satisfy the check after Close.
    link.events.clear();
    table.Close();
    EXPECT_TRUE(link.saw(TDataEvent::ActiveChanged, -1));
    table.SetDatabaseName(db);
    // Sent even though the name set is the one the table already had.
    EXPECT_TRUE(link.saw(TDataEvent::PropertyChanged, -1));
    // The link is a local and the table belongs to the fixture, so it must be taken off before it
    // goes out of scope; the tear-down still calls Close on the table.
    table.RemoveDataLink(&link);
}

TEST_F(DataSets, QueriesShareTheTablesConnectionAndExecSqlCreatesTheDatabase) {
    const QString fresh = path(QStringLiteral("fresh.db"));
    table.SetDatabaseName(fresh);
    EXPECT_THROW(table.Open(), EDBEngineError);
    EXPECT_FALSE(QFileInfo::exists(fresh));

    TQuery create(nullptr);
    create.SetDatabaseName(fresh);
    create.SQL().append(QStringLiteral("CREATE TABLE NUMORA(TABLENAME CHAR(50),"));
    create.SQL().append(QStringLiteral("FIELDNAME CHAR(30), GEN INTEGER, PRIMARY KEY(TABLENAME))"));
    create.ExecSQL();
    EXPECT_FALSE(create.Active());
    EXPECT_TRUE(QFileInfo::exists(fresh));
    // The same table object that failed above opens now without being set up again.
    table.Open();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_TRUE(engine::Engine::instance().connected(fresh));

    // A query on the same name reads through the same connection and only reads.
    table.Append();
    table.Fields(0)->SetAsString(QStringLiteral("T"));
    table.Fields(2)->SetAsInteger(7);
    table.Post();
    TQuery q(nullptr);
    q.SetDatabaseName(fresh);
    q.SQL().append(QStringLiteral("SELECT MAX(GEN) FROM NUMORA"));
    q.Open();
    // The value 7 was posted through the table a moment ago, so the query sees the table's writes.
    EXPECT_EQ(q.Fields(0)->AsInteger(), 7);
    EXPECT_FALSE(q.CanModify());
    EXPECT_THROW(q.Edit(), EDatabaseError);
    EXPECT_THROW(q.Append(), EDatabaseError);

    TQuery bad(nullptr);
    bad.SetDatabaseName(fresh);
    bad.SQL().append(QStringLiteral("SELECT * FROM NOSUCH"));
    EXPECT_THROW(bad.Open(), EDBEngineError);
    EXPECT_FALSE(bad.Active());
}

}  // namespace
