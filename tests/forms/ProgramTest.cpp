/*
 * Runs the whole program in the test process, from its main routine to its exit code, and checks
 * start-up, shutdown and how the two editions deal with the engine. Each run goes through
 * runProgram, which arms a timer before it enters the main routine, so that the checks execute
 * inside the program's own message loop. Answers to message boxes must be queued before the step
 * that raises the boxes. After each test the fixture checks that the global form and application
 * pointers are null again and that the engine is stopped.
 */
#include "FormsTest.h"
#include "app/Program.h"
#include "classlib/Dialogs.h"
#include "classlib/Session.h"
#include "classlib/TApplication.h"
#include "engine/Engine.h"
#include "forms/About.h"
#include "forms/MainForm.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the program's main routine in this process. `whileRunning` runs once
// inside the message loop, with the main window up; the main form is closed
// afterwards if it did not end the program itself.
int runProgram(const Edition& edition, const QString& module,
               const std::function<void()>& whileRunning) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (Form1 && QTest::qWaitForWindowExposed(Form1->Widget()) &&
            QTest::qWaitForWindowActive(Form1->Widget()))
            whileRunning();
        else
            ADD_FAILURE() << "the main window did not come up";
        // An ASSERT that fails in the callback returns only from the callback, so this still runs.
        // Without the Close the message loop would go on and VorlaneMain would not return.
        if (Application && !Application->Terminated() && Form1)
            Form1->Close();
    });
    // A zero timeout fires only from a running event loop, so it can be set before the window
    // exists. The timer ends with this function, so a run that fails before its loop never calls
    // `whileRunning`.
    timer.start(0);
    return VorlaneMain(edition, module);
}

class Program : public ::testing::Test {
protected:
    // The engine is one instance for the process, and a test that ran earlier may have left it
    // started, which would spoil the checks on started().
    void SetUp() override { Session::StopEngine(); }
    void TearDown() override {
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(AboutBox, nullptr);
        EXPECT_EQ(Application, nullptr);
        EXPECT_FALSE(engine::Engine::instance().started());
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
        Edition::setCurrent(Edition::vorlane32());
    }
    // Queued answers are used up in order, and boxes() keeps counting over several runs within one
    // test.
    ScriptedDialogs dialogs;
    Sandbox sandbox;
};

TEST_F(Program, MainEditionStartsWithoutTheEngineAndExitsWithZero) {
    bool ran = false;
    const int code = runProgram(Edition::vorlane32(), QStringLiteral("vorlane32"), [&] {
        ran = true;
        EXPECT_EQ(Application->Title(), QStringLiteral("vorlane32"));
        EXPECT_EQ(Application->MainForm(), Form1);
        EXPECT_TRUE(Form1->Visible());
        EXPECT_NE(AboutBox, nullptr);
        EXPECT_FALSE(AboutBox->Visible());
        EXPECT_FALSE(engine::Engine::instance().started());
        EXPECT_TRUE(engine::Engine::instance().loadedModules().isEmpty());

        // An error shown while the program runs does not change its exit code.
        dialogs.answerBox(IDCANCEL);
        dialogs.answerBox(IDOK);
        // The test never creates none.db, so the open fails and shows two boxes, yet the attempt
        // itself starts the engine.
        Form1->EditDBName->SetText(sandbox.path(QStringLiteral("none.db")));
        Form1->SpeedButton1->Click();
        EXPECT_EQ(dialogs.boxes().size(), 2u);
        EXPECT_TRUE(engine::Engine::instance().started());
    });
    // An exit code of 0 alone would not prove that the checks in the callback were reached.
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 0);
}

TEST_F(Program, ExitWhileEditingEndsAtOnceWithoutAPost) {
    const QStringList before =
        sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1"));
    int posts = 0;
    bool ended = false;
    const int code = runProgram(Edition::vorlane32(), QStringLiteral("vorlane32"), [&] {
        // Assigning replaces any handler already bound, so no generator lookup runs and a post
        // would only be counted.
        Form1->Table1->BeforePost = [&](TDataSet*) { ++posts; };
        Form1->SpeedButton1->Click();
        ASSERT_TRUE(Form1->Table1->Active());
        QTableView* grid = Form1->DBGrid1->View();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Right);
        // The focus widget is looked up again for each key, because typing in the grid can hand
        // the focus to a cell editor.
        for (QChar c : QStringLiteral("GONE"))
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(Form1->Table1->State(), TDataSetState::dsEdit);

        // Alt+F opens the File menu, X chooses "E&xit".
        QTest::keyClick(Form1->Widget(), Qt::Key_F, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_X);
        // Read while the loop still runs, as Application is null once the main routine has
        // returned.
        ended = Application->Terminated();
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1")),
              before);
}

TEST_F(Program, SmallEditionStartsTheEngineBeforeAnyForm) {
    const int code = runProgram(Edition::vorlane(), QStringLiteral("vorlane"), [&] {
        EXPECT_EQ(Application->Title(), QStringLiteral("vorlane"));
        EXPECT_TRUE(engine::Engine::instance().started());
        EXPECT_FALSE(engine::Engine::instance().loadedModules().isEmpty());
        EXPECT_FALSE(Form1->Table1->Active());
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(Program, SmallEditionEndsWithOneWhenTheEngineCannotStart) {
    // An empty library directory makes the initialization of the engine fail.
    QDir().mkpath(sandbox.path(QStringLiteral("nolibs")));
    sandbox.writeAliases(
        QStringLiteral("[engine]\nLIBDIR=%1\n").arg(sandbox.path(QStringLiteral("nolibs"))));
    // Starts as true so that the check below also fails if the box never appears. Form1 has to be
    // sampled while the box is up, since it is null after the run in either case.
    bool formAtBox = true;
    dialogs.answerBox(IDOK, [&](const ScriptedDialogs::Box&) { formAtBox = Form1 != nullptr; });
    bool ran = false;
    const int code = runProgram(Edition::vorlane(), QStringLiteral("vorlane"), [&] { ran = true; });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(formAtBox);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const auto& box = dialogs.boxes()[0];
    EXPECT_EQ(box.caption, QStringLiteral("Application Error"));
    EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
    const QRegularExpression text(
        QStringLiteral("^Exception EDBEngineError in module vorlane at [0-9A-F]{8}\\.\\n"
                       "An error occurred while attempting to initialize the database engine "
                       "\\(error \\$[0-9A-F]{4}\\)\\. .+"),
        QRegularExpression::DotMatchesEverythingOption);
    EXPECT_TRUE(text.match(box.text).hasMatch()) << box.text.toStdString();

    // The main edition meets the same engine only at "open", as an ordinary error.
    dialogs.answerBox(IDCANCEL);
    dialogs.answerBox(IDOK);
    const int code32 = runProgram(Edition::vorlane32(), QStringLiteral("vorlane32"), [&] {
        Form1->SpeedButton1->Click();
        // One box from the first run plus two from this one.
        EXPECT_EQ(dialogs.boxes().size(), 3u);
        EXPECT_FALSE(Form1->Table1->Active());
    });
    EXPECT_EQ(code32, 0);
}

}  // namespace
