/*
 * Presses "open" again while the table is already open and checks that the keyboard focus stays
 * where it was, in the name box or in the grid. Each test starts from the main window with
 * "dorirevera" open. clickOpen() also carries out the deletions the click left pending, so a
 * closed cell editor is really gone before the focus is looked at. Keys are sent to whatever has
 * the focus, which makes a lost focus show up as a key without effect.
 */
#include "FormsTest.h"
#include "classlib/Edition.h"
#include "classlib/Session.h"
#include "classlib/TApplication.h"
#include "forms/About.h"
#include "forms/MainForm.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// The main window as at start-up, shown and active, "dorirevera" open.
class OpenKeepsFocus : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine and the edition belong to the process, not to the fixture, so both are set
        // anew before the application is made.
        Session::StopEngine();
        Edition::setCurrent(Edition::vorlane32());
        app = std::make_unique<TApplication>(QStringLiteral("vorlane32"));
        app->CreateForm(Form1);
        app->CreateForm(AboutBox);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
        ASSERT_EQ(focus(), nameBox());
        clickOpen();
        ASSERT_TRUE(Form1->Table1->Active());
        // The tests click row 1 and may press Down from there, which takes a third row.
        ASSERT_GE(grid()->model()->rowCount(), 3);
    }

    void TearDown() override {
        if (app)
            app->Finish();
        app.reset();
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
        EXPECT_TRUE(dialogs.boxes().empty());
    }

    // Clicks "open", then lets go what the click released, as the message loop would.
    void clickOpen() {
        QTest::mouseClick(Form1->SpeedButton1->Widget(), Qt::LeftButton);
        // Qt holds back objects released with deleteLater until control returns to an event loop.
        // The test runs none at this point, so their deletion is asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void clickCell(int row, int column) {
        const QRect r = grid()->visualRect(grid()->model()->index(row, column));
        // Goes to the viewport, because visualRect gives its coordinates and the cells take their
        // clicks there.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, r.center());
    }
    QTableView* grid() const { return Form1->DBGrid1->View(); }
    QLineEdit* nameBox() const { return Form1->EditDBName->LineEdit(); }
    static QWidget* focus() { return QApplication::focusWidget(); }
    // The name box is a QLineEdit too, so the focused one counts only if it is visible and lies
    // inside the grid.
    QLineEdit* cellEditor() const {
        auto* e = qobject_cast<QLineEdit*>(focus());
        return e && e->isVisible() && grid()->isAncestorOf(e) ? e : nullptr;
    }
    static void key(Qt::Key k) { QTest::keyClick(focus(), k); }

    ScriptedDialogs dialogs;
    // Declared before the application, so its folder and alias file are there first and outlast
    // it.
    Sandbox sandbox;
    std::unique_ptr<TApplication> app;
};

TEST_F(OpenKeepsFocus, InTheNameBox) {
    clickOpen();
    EXPECT_EQ(focus(), nameBox());
    EXPECT_TRUE(Form1->Table1->Active());
    // Moves behind the text and drops any selection, so the letter is added and does not replace
    // the name.
    key(Qt::Key_End);
    QTest::keyClicks(focus(), QStringLiteral("x"));
    EXPECT_EQ(nameBox()->text(), QStringLiteral("dorireverax"));
}

// The grid keeps the focus whether it or its cell editor had it; the editor
// closes with the table, and the next key acts on the grid again.
TEST_F(OpenKeepsFocus, InTheGridAndItsCellEditor) {
    // Three starting points, each followed by a letter and by Down, make six rounds on the same
    // window, so each round must leave the table in dsBrowse.
    enum class Before { Grid, Typed, F2 };
    for (Before before : {Before::Grid, Before::Typed, Before::F2}) {
        for (bool typeAfter : {true, false}) {
            SCOPED_TRACE(testing::Message() << "before " << int(before) << ", then "
                                            << (typeAfter ? "a letter" : "Down"));
            clickCell(1, 1);
            ASSERT_EQ(focus(), grid());
            // Kept to show that a "Q" typed before the reopening is discarded.
            const QString shown = grid()->model()->index(1, 1).data().toString();
            if (before == Before::Typed)
                QTest::keyClicks(focus(), QStringLiteral("Q"));
            else if (before == Before::F2)
                key(Qt::Key_F2);
            if (before != Before::Grid) {
                ASSERT_NE(cellEditor(), nullptr);
            }

            clickOpen();
            EXPECT_TRUE(Form1->Table1->Active());
            EXPECT_EQ(Form1->Table1->State(), TDataSetState::dsBrowse);
            EXPECT_EQ(focus(), grid());
            EXPECT_EQ(cellEditor(), nullptr);
            EXPECT_EQ(grid()->model()->index(1, 1).data().toString(), shown);

            // Read after the reopening, so the test does not depend on which row that makes
            // current.
            const int row = Form1->Table1->CurrentRow();
            if (typeAfter) {
                // Falls back to the grid if nothing has the focus, as the checks above do not stop
                // the test and keyClicks needs a widget.
                QTest::keyClicks(focus() ? focus() : grid(), QStringLiteral("z"));
                ASSERT_NE(cellEditor(), nullptr);
                EXPECT_EQ(cellEditor()->text(), QStringLiteral("z"));
                EXPECT_EQ(Form1->Table1->State(), TDataSetState::dsEdit);
                // Takes back the "z", so nothing is pending when the next round opens the table.
                key(Qt::Key_Escape);
                key(Qt::Key_Escape);
                EXPECT_EQ(Form1->Table1->State(), TDataSetState::dsBrowse);
            } else {
                QTest::keyClick(focus() ? focus() : grid(), Qt::Key_Down);
                EXPECT_EQ(Form1->Table1->CurrentRow(), row + 1);
                EXPECT_EQ(grid()->currentIndex().row(), row + 1);
            }
            EXPECT_EQ(focus(), cellEditor() ? static_cast<QWidget*>(cellEditor()) : grid());
        }
    }
    // Nothing was posted on the way.
    EXPECT_EQ(sqliteRows(sandbox.sample, QStringLiteral("SELECT FIELDNAME FROM NUMORA ORDER BY 1")),
              QStringList({"CUSTNO", "ITEMNO", "ORDERNO", "PARTNO"}));
}

}  // namespace
