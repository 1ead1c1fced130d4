#include "classlib/Dispatch.h"
#include "classlib/Edition.h"
#include "classlib/Exceptions.h"
#include "classlib/Session.h"
#include "classlib/TDBGrid.h"
#include "classlib/TDataSource.h"
#include "classlib/TField.h"
#include "classlib/TQuery.h"
#include "classlib/TTable.h"
#include "support/PgServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <limits>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kIndicatorBrowse = QStringLiteral("\u25B6");

// A window with the grid over NUMORA in an SQLite file and a line edit to
// take the focus; boxes answered by script, errors recorded.
class Grid : public ::testing::Test {
protected:
    void SetUp() override {
        Session::StopEngine();
        ASSERT_TRUE(m_dir.isValid());
        qputenv("VORLANE_ALIASES",
                writeAliasFile(m_dir.path(QStringLiteral("aliases.ini")), QString()).toUtf8());
        Edition::setCurrent(Edition::vorlane32());
        // Set before the first exec(), which uses this path as its database name.
        db = m_dir.path(QStringLiteral("numora.db"));
        exec(
            QStringLiteral("CREATE TABLE NUMORA (TABLENAME CHAR(50) PRIMARY KEY,"
                           " FIELDNAME CHAR(30), GEN INTEGER)"));
        exec(QStringLiteral(
            "INSERT INTO NUMORA VALUES ('A', 'X', 1), ('B', 'Y', 2), ('C', 'Z', 3)"));

        table = std::make_unique<TTable>(nullptr);
        table->SetDatabaseName(db);
        table->SetTableName(QStringLiteral("NUMORA"));
        // The count goes up before the throw, so a refused post is counted as well.
        table->BeforePost = [this](TDataSet*) {
            ++beforePosts;
            if (refusePost)
                throw EDatabaseError(QStringLiteral("Refused by the handler"));
        };
        source = std::make_unique<TDataSource>(nullptr);
        source->SetDataSet(table.get());
        grid = std::make_unique<TDBGrid>(nullptr);
        grid->SetDataSource(source.get());

        // Rethrowing gives access to the type behind the pointer. Failures raised while a key or
        // click is handled end up in errors, where a test can compare the exact texts.
        SetExceptionHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const Exception& x) {
                errors << x.Message();
            } catch (...) {
                errors << QStringLiteral("(not a platform exception)");
            }
        });

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        edit = new QLineEdit(window.get());
        layout->addWidget(edit);
        // The layout makes the grid's widget a child of the window, which matters for the order in
        // TearDown.
        layout->addWidget(grid->Widget());
        window->resize(500, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Without an active window QApplication::focusWidget() gives null, and key() and type()
        // would have no target.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view()->setFocus();
    }

    void TearDown() override {
        // The handler captures this fixture, so it is removed before the members go.
        SetExceptionHandler(nullptr);
        // The grid goes before the source and the table it is attached to, and before the window,
        // which as Qt parent would delete the grid's widget along with itself.
        grid.reset();
        source.reset();
        table.reset();
        window.reset();
        Session::StopEngine();
        // A leftover answer means a box that a test expected was not shown. Since an unscripted
        // box fails too, the number of boxes must match the script exactly.
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
    }

    void exec(const QString& statement) {
        TQuery q(nullptr);
        q.SetDatabaseName(db);
        q.SQL() << statement;
        q.ExecSQL();
    }

    // The stored rows, "TABLENAME|FIELDNAME|GEN" in key order.
    QStringList stored() {
        // A separate query sees only what was posted, not the values pending in the table's
        // current row.
        TQuery q(nullptr);
        q.SetDatabaseName(db);
        q.SQL() << QStringLiteral("SELECT TABLENAME, FIELDNAME, GEN FROM NUMORA ORDER BY 1");
        q.Open();
        QStringList rows;
        for (int r = 0; r < q.RecordCount(); ++r) {
            QStringList cells;
            // A column without a value gives an empty part: a row with only TABLENAME filled reads
            // "D||".
            for (int c = 0; c < 3; ++c)
                cells << q.Fields(c)->DisplayText(q.RowValue(r, c));
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
    QStringList initialRows() const {
        return {QStringLiteral("A|X|1"), QStringLiteral("B|Y|2"), QStringLiteral("C|Z|3")};
    }

    QTableView* view() const { return grid->View(); }
    QString cell(int row, int column) const {
        return view()->model()->index(row, column).data().toString();
    }
    // The vertical header carries the row marks: the arrow on the current row while browsing, "I"
    // while editing, "*" while inserting, and an empty text on other rows.
    QString indicator(int row) const {
        return view()->model()->headerData(row, Qt::Vertical).toString();
    }
    // The focused widget inside the grid: the view or its cell editor.
    QWidget* focus() const { return QApplication::focusWidget(); }
    bool focusInGrid() const {
        QWidget* f = focus();
        return f && (f == view() || view()->isAncestorOf(f));
    }
    // Found through the focus, so the result is null when no editor is open and also when the
    // focus is in the window's own line edit. Ask again after each key, since a key may close the
    // editor.
    QLineEdit* cellEditor() const {
        auto* e = qobject_cast<QLineEdit*>(focus());
        return e && view()->isAncestorOf(e) ? e : nullptr;
    }
    // The target is looked up on each call because opening or closing the editor moves the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focus(), k, mods);
    }
    // One key at a time to whatever has the focus: the first may open the editor.
    void type(const QString& text) {
        // For "New", the N goes to the view, which opens the editor and gives it the focus; e and
        // w then go to the editor.
        for (QChar c : text)
            QTest::keyClicks(focus(), QString(c));
    }
    void clickCell(int row, int column) {
        // visualRect() answers in viewport coordinates, so the click must go to the viewport and
        // not to the view itself.
        const QRect r = view()->visualRect(view()->model()->index(row, column));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickEdit() { QTest::mouseClick(edit, Qt::LeftButton); }
    void open() {
        table->Open();
        view()->setFocus();
    }
    // Opens the table and types `text` into row `row`, column `column`.
    void typeInto(int row, int column, const QString& text) {
        // The row is chosen through the dataset, the column by keys: Home goes to column 0, then
        // Right is pressed `column` times. The editor is left open with the text in it, so a test
        // that wants the text in the row presses Return or moves away.
        open();
        table->MoveTo(row);
        key(Qt::Key_Home);
        for (int c = 0; c < column; ++c)
            key(Qt::Key_Right);
        type(text);
    }

    TempDir m_dir;
    QString db;
    ScriptedDialogs dialogs;
    std::unique_ptr<TTable> table;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TDBGrid> grid;
    std::unique_ptr<QWidget> window;
    // Owned by the window, its Qt parent.
    QLineEdit* edit = nullptr;
    int beforePosts = 0;
    bool refusePost = false;
    QStringList errors;
};

TEST_F(Grid, DefaultsAndFollowingTheTable) {
    EXPECT_EQ(grid->Options(),
              TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                             dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit));
    EXPECT_TRUE(source->AutoEdit());
    EXPECT_TRUE(source->Enabled());
    EXPECT_FALSE(grid->ReadOnly());

    open();
    ASSERT_EQ(view()->model()->columnCount(), 3);
    ASSERT_EQ(view()->model()->rowCount(), 3);
    QStringList titles;
    for (int c = 0; c < 3; ++c)
        titles << view()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"TABLENAME", "FIELDNAME", "GEN"}));
    EXPECT_EQ(cell(1, 1), QStringLiteral("Y"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("3"));
    EXPECT_EQ(indicator(0), kIndicatorBrowse);
    EXPECT_EQ(indicator(1), QString());
    EXPECT_TRUE(view()->horizontalHeader()->sectionsMovable());
    EXPECT_EQ(view()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

    // The dataset moves by itself: the grid follows.
    table->MoveTo(2);
    EXPECT_EQ(view()->currentIndex().row(), 2);
    EXPECT_EQ(indicator(2), kIndicatorBrowse);
    EXPECT_EQ(indicator(0), QString());

    // Closing drops the edit without a post and empties the grid.
    type(QStringLiteral("Q"));
    // One typed key was enough to put the table into edit state.
    ASSERT_EQ(table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(indicator(2), QStringLiteral("I"));
    table->Close();
    EXPECT_EQ(view()->model()->rowCount(), 0);
    EXPECT_EQ(view()->model()->columnCount(), 0);
    EXPECT_EQ(beforePosts, 0);
    EXPECT_EQ(stored(), initialRows());

    // A disabled source hides an open table: no rows are shown until it is enabled again, which
    // needs no second Open().
    source->SetEnabled(false);
    table->Open();
    EXPECT_EQ(view()->model()->rowCount(), 0);
    source->SetEnabled(true);
    EXPECT_EQ(view()->model()->rowCount(), 3);
}

TEST_F(Grid, ClosedTableIgnoresKeysAndClicks) {
    view()->setFocus();
    // These keys would edit, insert or move in an open table; here they must do nothing, and Tab
    // must not hand the focus to the line edit.
    for (Qt::Key k : {Qt::Key_A, Qt::Key_Down, Qt::Key_Insert, Qt::Key_F2, Qt::Key_Return,
                      Qt::Key_Escape, Qt::Key_Tab})
        key(k);
    // No answer is queued, so a confirmation box would fail the test by itself.
    key(Qt::Key_Delete, Qt::ControlModifier);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(view()->model()->rowCount(), 0);
    EXPECT_EQ(view()->model()->columnCount(), 0);
    EXPECT_EQ(cellEditor(), nullptr);
    EXPECT_TRUE(focusInGrid());
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Grid, TypingOpensTheEditorAndEditsTheRow) {
    typeInto(0, 1, QStringLiteral("New"));
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("New"));
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(indicator(0), QStringLiteral("I"));

    // Enter takes the text into the row and closes the editor; nothing is posted.
    key(Qt::Key_Return);
    EXPECT_EQ(cellEditor(), nullptr);
    EXPECT_EQ(cell(0, 1), QStringLiteral("New"));
    EXPECT_TRUE(table->Modified());
    EXPECT_EQ(beforePosts, 0);
    EXPECT_EQ(stored(), initialRows());

    // Enter and F2 open the editor on the cell's text, which typing replaces.
    key(Qt::Key_Return);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("New"));
    // This Return closes the editor again, so that Right moves on to GEN instead of acting inside
    // the text.
    key(Qt::Key_Return);
    key(Qt::Key_Right);
    key(Qt::Key_F2);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("1"));
    // The 5 takes the place of the 1; had it been appended, the cell would read 15 or 51.
    type(QStringLiteral("5"));
    key(Qt::Key_Return);
    EXPECT_EQ(cell(0, 2), QStringLiteral("5"));
    EXPECT_EQ(beforePosts, 0);
}

enum class Click { None, Cell, Indicator };

// One way of leaving row 1, where each case starts with a changed FIELDNAME. The name becomes part
// of the test's name, so it must be unique and made of letters, digits or underscores.
struct MoveCase {
    const char* name;
    int startColumn;  // the cell typed into; the key is pressed after Enter
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int expectedRow;
    Click click = Click::None;  // a click on the expected row instead of a key
};

class GridMoves : public Grid, public ::testing::WithParamInterface<MoveCase> {};

// Every way of leaving a changed row posts it once before the move.
TEST_P(GridMoves, MovingOffAChangedRowPostsIt) {
    const MoveCase& c = GetParam();
    typeInto(1, 1, QStringLiteral("Moved"));
    // Closing the editor first lets the keys below reach the grid. The cursor stays in column 1,
    // so only start columns 0 and 2 need a further key.
    key(Qt::Key_Return);
    if (c.startColumn == 0)
        key(Qt::Key_Home);
    if (c.startColumn == 2)
        key(Qt::Key_End);
    if (c.click == Click::Cell) {
        clickCell(c.expectedRow, 0);
    } else if (c.click == Click::Indicator) {
        // Indicators are the vertical header's sections. The click goes to the middle of the
        // expected row's section: its top in the viewport plus half its height.
        QHeaderView* indicators = view()->verticalHeader();
        QTest::mouseClick(
            indicators->viewport(), Qt::LeftButton, {},
            QPoint(indicators->width() / 2, indicators->sectionViewportPosition(c.expectedRow) +
                                                indicators->sectionSize(c.expectedRow) / 2));
    } else {
        key(c.key, c.modifiers);
    }
    // Exactly one: neither lost nor posted a second time by the view and the table each following
    // the other.
    EXPECT_EQ(beforePosts, 1);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    // The table and the view must agree on the row after the move.
    EXPECT_EQ(table->CurrentRow(), c.expectedRow);
    EXPECT_EQ(view()->currentIndex().row(), c.expectedRow);
    EXPECT_EQ(stored(), QStringList({"A|X|1", "B|Moved|2", "C|Z|3"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// From row 1 of three, each upward move ends on row 0 and each downward one on row 2, so page and
// Ctrl moves give the same rows as the arrows. Tab crosses a row only from column 2 and Shift+Tab
// only from column 0, hence their start columns. Click cases carry Key_unknown, which is not sent.
INSTANTIATE_TEST_SUITE_P(
    Keys, GridMoves,
    ::testing::Values(MoveCase{"Up", 1, Qt::Key_Up, Qt::NoModifier, 0},
                      MoveCase{"Down", 1, Qt::Key_Down, Qt::NoModifier, 2},
                      MoveCase{"PageUp", 1, Qt::Key_PageUp, Qt::NoModifier, 0},
                      MoveCase{"PageDown", 1, Qt::Key_PageDown, Qt::NoModifier, 2},
                      MoveCase{"CtrlHome", 1, Qt::Key_Home, Qt::ControlModifier, 0},
                      MoveCase{"CtrlEnd", 1, Qt::Key_End, Qt::ControlModifier, 2},
                      MoveCase{"TabPastLastCell", 2, Qt::Key_Tab, Qt::NoModifier, 2},
                      MoveCase{"ShiftTabBeforeFirstCell", 0, Qt::Key_Backtab, Qt::ShiftModifier, 0},
                      MoveCase{"Click", 1, Qt::Key_unknown, Qt::NoModifier, 0, Click::Cell},
                      MoveCase{"IndicatorClick", 1, Qt::Key_unknown, Qt::NoModifier, 2,
                               Click::Indicator}),
    [](const ::testing::TestParamInfo<MoveCase>& p) { return std::string(p.param.name); });

// No Return here: Down arrives while the editor is open, so the text has to go into the row before
// the row is posted. GEN of the first row becomes 42.
TEST_F(Grid, MovingWhileTypingPostsTheTypedText) {
    typeInto(0, 2, QStringLiteral("42"));
    key(Qt::Key_Down);
    EXPECT_EQ(beforePosts, 1);
    EXPECT_EQ(table->CurrentRow(), 1);
    EXPECT_EQ(stored(), QStringList({"A|X|42", "B|Y|2", "C|Z|3"}));
}

TEST_F(Grid, NewRowAtTheEndAppearsAndGoesWhenUntouched) {
    open();
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    // RecordCount() includes the row being inserted, although the file still holds three.
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(table->CurrentRow(), 3);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(indicator(3), QStringLiteral("*"));
    EXPECT_EQ(view()->currentIndex().row(), 3);

    // Not a second one while the new row is untouched, by Down or by Tab.
    key(Qt::Key_Down);
    // End puts the cursor on the new row's last cell, the one place where Tab could append another
    // row.
    key(Qt::Key_End);
    key(Qt::Key_Tab);
    EXPECT_EQ(table->RecordCount(), 4);

    // Leaving an untouched new row drops it without an attempt to post, so the count falls back to
    // 3 and beforePosts stays 0.
    key(Qt::Key_Up);
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(table->CurrentRow(), 2);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(beforePosts, 0);
    EXPECT_EQ(stored(), initialRows());

    // Tab from the last cell of the last row appends as well, at the first cell.
    key(Qt::Key_End);
    key(Qt::Key_Tab);
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(view()->currentIndex(), view()->model()->index(3, 0));

    // A new row that was filled is posted by the next Down, which appends again.
    type(QStringLiteral("D"));
    key(Qt::Key_Down);
    EXPECT_EQ(beforePosts, 1);
    // Three original rows, the posted D and the new untouched one make 5, while the file holds 4.
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(stored(), QStringList({"A|X|1", "B|Y|2", "C|Z|3", "D||"}));
}

// The new row takes the current index: with B current at row 1, the empty row becomes row 1 and B
// moves to row 2.
TEST_F(Grid, InsertPutsANewRowBeforeTheCurrentOne) {
    open();
    key(Qt::Key_Down);
    key(Qt::Key_Insert);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(table->CurrentRow(), 1);
    EXPECT_EQ(cell(1, 0), QString());
    EXPECT_EQ(cell(2, 0), QStringLiteral("B"));
    EXPECT_EQ(indicator(1), QStringLiteral("*"));

    type(QStringLiteral("AB"));
    // Tab takes the text into the row and goes to the next cell, so one row is filled in three
    // steps without a post. Only Up, which leaves the row, posts it.
    key(Qt::Key_Tab);
    type(QStringLiteral("W"));
    key(Qt::Key_Tab);
    type(QStringLiteral("-9"));
    key(Qt::Key_Up);
    EXPECT_EQ(beforePosts, 1);
    EXPECT_EQ(table->CurrentRow(), 0);
    // "AB" sorts between "A" and "B", so key order and the place of insertion agree.
    EXPECT_EQ(stored(), QStringList({"A|X|1", "AB|W|-9", "B|Y|2", "C|Z|3"}));
    EXPECT_EQ(cell(1, 0), QStringLiteral("AB"));
}

TEST_F(Grid, TypingIntoAnEmptyTableStartsANewRow) {
    // Run before open(), so that the table loads no rows.
    exec(QStringLiteral("DELETE FROM NUMORA"));
    open();
    EXPECT_EQ(view()->model()->rowCount(), 0);
    type(QStringLiteral("K"));
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(table->RecordCount(), 1);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("K"));
    // Down posts K and appends an untouched row, giving 2 records; Up then drops that row, leaving
    // 1.
    key(Qt::Key_Down);
    EXPECT_EQ(beforePosts, 1);
    EXPECT_EQ(table->RecordCount(), 2);
    key(Qt::Key_Up);
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(stored(), QStringList({"K||"}));
}

TEST_F(Grid, ReadOnlyGridChangesNothing) {
    grid->SetReadOnly(true);
    open();
    // On the last row, Down would append if the grid allowed changes; the count of 3 below covers
    // that as well as Insert.
    key(Qt::Key_End, Qt::ControlModifier);
    type(QStringLiteral("a"));
    for (Qt::Key k : {Qt::Key_F2, Qt::Key_Return, Qt::Key_Insert, Qt::Key_Down})
        key(k);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(cellEditor(), nullptr);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table->RecordCount(), 3);
    // Ctrl+Delete is turned down before the question, not after it.
    EXPECT_TRUE(dialogs.boxes().empty());
    // Moving still works.
    key(Qt::Key_Up);
    EXPECT_EQ(table->CurrentRow(), 1);
}

TEST_F(Grid, EscapeUndoesTypingFirstThenCancelsTheRow) {
    typeInto(0, 1, QStringLiteral("Zed"));
    // The first Escape only discards the editor's text. The table stays in edit state, and it
    // takes a second Escape to cancel the row.
    key(Qt::Key_Escape);
    EXPECT_EQ(cellEditor(), nullptr);
    EXPECT_EQ(cell(0, 1), QStringLiteral("X"));
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    key(Qt::Key_Escape);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);

    // Text already taken into the row: the first Esc cancels the row.
    type(QStringLiteral("Zed"));
    key(Qt::Key_Return);
    EXPECT_EQ(cell(0, 1), QStringLiteral("Zed"));
    key(Qt::Key_Escape);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(cell(0, 1), QStringLiteral("X"));

    // A new row: Esc undoes its typing, then drops it.
    key(Qt::Key_Insert);
    // The same two steps on a new row: after the first Escape it is still there, 4 records, and
    // after the second it is gone, 3 records.
    type(QStringLiteral("Q"));
    key(Qt::Key_Escape);
    EXPECT_EQ(table->RecordCount(), 4);
    key(Qt::Key_Escape);
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(beforePosts, 0);
    EXPECT_EQ(stored(), initialRows());
}

TEST_F(Grid, CtrlDeleteAsksFirst) {
    open();
    // Queue the answer before the key: the box is answered while the key is being handled.
    dialogs.answerBox(IDCANCEL);
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // This reference points into the recorder's vector, which may reallocate when another box is
    // recorded, so it is used only before the next one.
    const ScriptedDialogs::Box& box = dialogs.boxes()[0];
    EXPECT_EQ(box.text, QStringLiteral("Delete record?"));
    EXPECT_EQ(box.caption, QStringLiteral("Confirm"));
    EXPECT_EQ(box.flags, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(box.ownerAtShow, grid->Widget());
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(stored(), initialRows());

    // OK deletes a changed row without posting it.
    type(QStringLiteral("Changed"));
    // The editor is still open with the typed text at this point. Deleting discards that text, and
    // beforePosts is still 0 at the end of the test.
    dialogs.answerBox(IDOK);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(cell(0, 0), QStringLiteral("B"));
    EXPECT_EQ(stored(), QStringList({"B|Y|2", "C|Z|3"}));

    // A row being inserted is only dropped.
    key(Qt::Key_Insert);
    type(QStringLiteral("N"));
    dialogs.answerBox(IDOK);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(stored(), QStringList({"B|Y|2", "C|Z|3"}));
    EXPECT_EQ(beforePosts, 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Grid, TabMovesFromCellToCellAndNeverLeavesTheGrid) {
    open();
    // The cells after the start at (0, 0), in the order Tab visits them: along a row, then to
    // column 0 of the next. The indexes stay usable because nothing resets the model during the
    // walk.
    const QModelIndex expected[] = {view()->model()->index(0, 1), view()->model()->index(0, 2),
                                    view()->model()->index(1, 0), view()->model()->index(1, 1),
                                    view()->model()->index(1, 2), view()->model()->index(2, 0)};
    for (const QModelIndex& at : expected) {
        key(Qt::Key_Tab);
        EXPECT_EQ(view()->currentIndex(), at);
        EXPECT_TRUE(focusInGrid());
    }
    // Three steps back from (2, 0) pass (1, 2) and (1, 1) and end at (1, 0).
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view()->currentIndex(), view()->model()->index(1, 0));
    // With the editor open, too.
    type(QStringLiteral("q"));
    key(Qt::Key_Tab);
    EXPECT_TRUE(focusInGrid());
    EXPECT_EQ(view()->currentIndex(), view()->model()->index(1, 1));
    EXPECT_EQ(table->RecordCount(), 3);
}

// Characters are filtered as they are typed, but the text as a whole is checked only when it is
// taken into the row.
TEST_F(Grid, IntegerColumnTakesOnlyDigitsAndSigns) {
    open();
    key(Qt::Key_End);
    // A refused first character must not open the editor or put the table into edit state.
    type(QStringLiteral("x"));
    EXPECT_EQ(cellEditor(), nullptr);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    // The letters a, b and Z are dropped, which leaves "1+2-".
    type(QStringLiteral("1a+b2-Z"));
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("1+2-"));

    // A text of allowed characters that is no integer is refused with the
    // field's message; the row and the editor stay.
    key(Qt::Key_Down);
    EXPECT_EQ(errors, QStringList({"'1+2-' is not a valid integer value for field 'GEN'"}));
    EXPECT_EQ(table->CurrentRow(), 0);
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("1+2-"));
    // The text fails on its way into the field, before any post is tried.
    EXPECT_EQ(beforePosts, 0);
}

TEST_F(Grid, FailedPostKeepsTheRowAndTheCursor) {
    // From here each post attempt counts, then throws, until the flag is cleared.
    refusePost = true;
    typeInto(1, 1, QStringLiteral("Changed"));
    // The text goes into the row first and the post fails after that, so the cell keeps "Changed"
    // and the cursor stays on row 1.
    key(Qt::Key_Down);
    EXPECT_EQ(errors, QStringList({"Refused by the handler"}));
    EXPECT_EQ(beforePosts, 1);
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    EXPECT_EQ(table->CurrentRow(), 1);
    EXPECT_EQ(view()->currentIndex().row(), 1);
    EXPECT_EQ(cell(1, 1), QStringLiteral("Changed"));
    EXPECT_EQ(indicator(1), QStringLiteral("I"));

    // A click on another row fails the same way.
    clickCell(2, 0);
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(table->CurrentRow(), 1);
    // One Escape is enough here, since the text was already taken into the row by the failed move.
    key(Qt::Key_Escape);
    EXPECT_EQ(cell(1, 1), QStringLiteral("Y"));

    // A new row keeps its values and stays in insert mode.
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    // The cursor has to be in TABLENAME, or the row would lack its key and fail with a different
    // message.
    key(Qt::Key_Home);
    type(QStringLiteral("N"));
    key(Qt::Key_Up);
    EXPECT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.back(), QStringLiteral("Refused by the handler"));
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(table->CurrentRow(), 3);
    EXPECT_EQ(cell(3, 0), QStringLiteral("N"));
    EXPECT_EQ(stored(), initialRows());

    // Once the handler lets it pass, the same move posts.
    refusePost = false;
    key(Qt::Key_Up);
    EXPECT_EQ(table->CurrentRow(), 2);
    EXPECT_EQ(stored(), QStringList({"A|X|1", "B|Y|2", "C|Z|3", "N||"}));
}

TEST_F(Grid, RequiredFieldMissingIsShownOnce) {
    open();
    key(Qt::Key_Insert);
    // Tab skips TABLENAME, the primary key, and leaves it without a value.
    key(Qt::Key_Tab);
    type(QStringLiteral("F"));
    key(Qt::Key_Down);
    // Comparing the whole list also proves that the message came only once for a single Down.
    EXPECT_EQ(errors, QStringList({"Field 'TABLENAME' must have a value"}));
    // The check for a missing value comes before BeforePost, so the handler is not reached.
    EXPECT_EQ(beforePosts, 0);
    EXPECT_EQ(table->State(), TDataSetState::dsInsert);
    EXPECT_EQ(table->CurrentRow(), 0);
    EXPECT_EQ(cell(0, 1), QStringLiteral("F"));
}

TEST_F(Grid, LeavingTheGridTakesTheTextWithoutPosting) {
    typeInto(0, 1, QStringLiteral("Typed"));
    // Losing the focus takes the text into the row but does not post it; the post waits for a move
    // to another row.
    clickEdit();
    EXPECT_EQ(focus(), edit);
    EXPECT_EQ(table->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(table->Modified());
    EXPECT_EQ(cell(0, 1), QStringLiteral("Typed"));
    EXPECT_EQ(beforePosts, 0);
    EXPECT_EQ(stored(), initialRows());

    // Back in the grid, moving off posts what was taken.
    clickCell(1, 1);
    EXPECT_EQ(beforePosts, 1);
    EXPECT_EQ(stored(), QStringList({"A|Typed|1", "B|Y|2", "C|Z|3"}));

    // An untouched new row is cancelled when the grid loses the focus.
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    ASSERT_EQ(table->RecordCount(), 4);
    // Without typing there is nothing to keep, so the new row goes instead of staying in insert
    // mode.
    clickEdit();
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Grid, RefusedTextKeepsTheFocusInTheGrid) {
    // A lone minus passes the character filter but is no integer, so the text cannot be taken when
    // the focus leaves. The focus must come back to the editor with the text unchanged.
    typeInto(0, 2, QStringLiteral("-"));
    clickEdit();
    EXPECT_EQ(errors, QStringList({"'-' is not a valid integer value for field 'GEN'"}));
    EXPECT_TRUE(focusInGrid());
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("-"));
    EXPECT_EQ(beforePosts, 0);
}

}  // namespace

namespace {

// One SQL value: `count` copies of the character `c`.
QString repeated(int count, char c) {
    // hex() of a zero blob is a run of '0's, twice as long as the blob.
    return QStringLiteral("replace(hex(zeroblob(%1)), '0', '%2')").arg(count / 2).arg(c);
}

QSize sizeHint(const QTableView* view, int row, int column) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    return view->itemDelegate()->sizeHint(option, view->model()->index(row, column));
}

// A text as "<length>*<character>" when it is one character repeated, so that
// a failure does not print millions of them.
QString run(const QString& text) {
    if (!text.isEmpty() && text.count(text.front()) == text.size())
        return QStringLiteral("%1*%2").arg(text.size()).arg(text.front());
    return text.size() > 80 ? QStringLiteral("(%1 mixed characters)").arg(text.size()) : text;
}

// A text far longer than its column, written by another program: the grid
// shows and measures the field's size of it (a bounded prefix for a field of
// no size), the row keeps it whole, and posting another field stores it whole.
TEST_F(Grid, LongTextsShowAPrefixAndStayWhole) {
    exec(QStringLiteral("DELETE FROM NUMORA"));
    exec(QStringLiteral("INSERT INTO NUMORA VALUES (%1, 'F', %2), (%3, 'G', 2)")
             .arg(repeated(2'000'000, 'L'), repeated(1'000'000, 'x'), repeated(50, 'L')));
    open();
    ASSERT_EQ(table->RecordCount(), 2);
    for (int role : {Qt::DisplayRole, Qt::EditRole}) {
        EXPECT_EQ(run(view()->model()->index(0, 0).data(role).toString()), "50*L");
        EXPECT_EQ(run(view()->model()->index(1, 0).data(role).toString()), "50*L");
        // An integer column holding text has no size: the prefix of a few thousand.
        EXPECT_EQ(run(view()->model()->index(0, 2).data(role).toString()), "4096*x");
    }
    EXPECT_EQ(sizeHint(view(), 0, 0), sizeHint(view(), 1, 0));
    EXPECT_LE(sizeHint(view(), 0, 2).width(),
              view()->fontMetrics().horizontalAdvance(QString(4096, QLatin1Char('x'))) + 50);
    ASSERT_EQ(table->CurrentRow(), 0);
    EXPECT_EQ(run(table->Fields(0)->AsString()), "2000000*L");
    EXPECT_EQ(run(table->Fields(2)->Value().toString()), "1000000*x");

    // The editor of the sized column shows the field's size; closed unchanged, it takes nothing.
    key(Qt::Key_Home);
    key(Qt::Key_F2);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(run(cellEditor()->text()), "50*L");
    key(Qt::Key_Return);
    EXPECT_EQ(cellEditor(), nullptr);
    EXPECT_FALSE(table->Modified());
    EXPECT_EQ(run(table->Fields(0)->AsString()), "2000000*L");

    // The editor of a column without a size shows the prefix and takes no
    // key, since any change would cut the rest away.
    key(Qt::Key_End);
    key(Qt::Key_F2);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(run(cellEditor()->text()), "4096*x");
    EXPECT_TRUE(cellEditor()->isReadOnly());
    type(QStringLiteral("5"));
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    EXPECT_EQ(cellEditor(), nullptr);
    EXPECT_FALSE(table->Modified());
    EXPECT_EQ(table->State(), TDataSetState::dsBrowse);

    // An edit of another field posts the long values whole.
    key(Qt::Key_Left);
    type(QStringLiteral("Z"));
    key(Qt::Key_Down);
    EXPECT_EQ(table->CurrentRow(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    const auto lengths = [this] {
        TQuery q(nullptr);
        q.SetDatabaseName(db);
        q.SQL() << QStringLiteral(
            "SELECT length(TABLENAME), FIELDNAME, length(GEN) FROM NUMORA ORDER BY 1");
        q.Open();
        QStringList rows;
        for (int r = 0; r < q.RecordCount(); ++r)
            rows << QStringLiteral("%1|%2|%3")
                        .arg(q.RowValue(r, 0).toString(), q.RowValue(r, 1).toString(),
                             q.RowValue(r, 2).toString());
        return rows;
    };
    EXPECT_EQ(lengths(), QStringList({"50|G|1", "2000000|Z|1000000"}));

    // Typing into the cell without a size replaces the whole value, as anywhere.
    key(Qt::Key_Up);
    key(Qt::Key_End);
    type(QStringLiteral("42"));
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), QStringLiteral("42"));
    key(Qt::Key_Down);
    EXPECT_EQ(table->CurrentRow(), 1);
    EXPECT_EQ(cell(0, 2), QStringLiteral("42"));
    EXPECT_EQ(lengths(), QStringList({"50|G|1", "2000000|Z|2"}));
    EXPECT_TRUE(errors.isEmpty());
}

// A string column's editor takes no more than the field's size.
TEST_F(Grid, StringEditorTakesAtMostTheFieldSize) {
    const QString sixty(60, QLatin1Char('w'));
    typeInto(0, 0, sixty);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), sixty.left(50));
    key(Qt::Key_Down);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(cell(0, 0), sixty.left(50));
    EXPECT_EQ(stored().front(), QStringLiteral("B|Y|2"));
    EXPECT_EQ(stored().back(), sixty.left(50) + QStringLiteral("|X|1"));
}

// A string column of no size (PostgreSQL's text) takes any length in its
// editor and shows a bounded prefix of a long value.
TEST_F(Grid, UnsizedStringColumnOnTheServer) {
    VORLANE_REQUIRE_PG();
    const PgServer* pg = PgServer::get();
    pg->exec(
        QStringLiteral("DROP TABLE IF EXISTS grid_unsized;"
                       "CREATE TABLE grid_unsized(k char(50) PRIMARY KEY, t text);"
                       "INSERT INTO grid_unsized VALUES ('a', repeat('t', 100000)), ('b', 's')"));
    qputenv("VORLANE_ALIASES", writeAliasFile(m_dir.path(QStringLiteral("aliases.ini")),
                                              pg->aliasSection(QStringLiteral("pgtest")))
                                   .toUtf8());
    // The engine read the alias file when the fixture made its table.
    Session::StopEngine();
    dialogs.answerLogin(pg->user, pg->password);
    table->SetDatabaseName(QStringLiteral("pgtest"));
    table->SetTableName(QStringLiteral("grid_unsized"));
    open();
    ASSERT_EQ(table->Fields(1)->Size(), 0);
    EXPECT_EQ(run(cell(0, 1)), "4096*t");
    EXPECT_EQ(run(table->Fields(1)->AsString()), "100000*t");

    const QString sixty(60, QLatin1Char('w'));
    table->MoveTo(1);
    key(Qt::Key_End);
    type(sixty);
    ASSERT_NE(cellEditor(), nullptr);
    EXPECT_EQ(cellEditor()->text(), sixty);
    EXPECT_EQ(cellEditor()->maxLength(), std::numeric_limits<int>::max());
    key(Qt::Key_Up);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(cell(1, 1), sixty);
    table->Close();
    TQuery q(nullptr);
    q.SetDatabaseName(QStringLiteral("pgtest"));
    q.SQL() << QStringLiteral("SELECT length(t) FROM grid_unsized ORDER BY k");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), QStringLiteral("100000"));
    q.Next();
    EXPECT_EQ(q.Fields(0)->AsString(), QStringLiteral("60"));
    q.Close();
    pg->exec(QStringLiteral("DROP TABLE grid_unsized"));
}

}  // namespace
