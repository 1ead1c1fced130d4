/*
 * Runs the program's main routine inside the test process and checks its start, its end and its
 * exit code for both editions. A timer set before the routine starts gets control inside the
 * message loop, runs the test's own steps with the main window up and closes the form if the
 * program is still running. After each test the global form and application pointers must be null
 * and the engine stopped, which shows that the routine clears up after itself and can be run again
 * in the same process.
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
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// Runs the program's main routine in this process. `whileRunning` runs once
// inside the message loop, with the main window up; the main form is closed
// afterwards if it did not end the program itself.
int runProgram(const Edition& edition, const QString& module,
               const std::function<void()>& whileRunning) {
    // Local to this call, so if the routine returns before it enters the message loop the timer is
    // destroyed unfired and whileRunning is never called.
    QTimer timer;
    timer.setSingleShot(true);
    // Fires once the message loop runs. An ASSERT that fails inside whileRunning returns from that
    // callback alone, so the close below still happens and the loop does not run on for ever.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (Form1 && QTest::qWaitForWindowExposed(Form1->Widget()) &&
            QTest::qWaitForWindowActive(Form1->Widget()))
            whileRunning();
        else
            ADD_FAILURE() << "the main window did not come up";
        // The pointers are tested again because whileRunning may have ended the program.
        if (Application && !Application->Terminated() && Form1)
            Form1->Close();
    });
    // Has to be started before the call below, which returns only when the program has ended.
    timer.start(0);
    return VorlaneMain(edition, module);
}

class Program : public ::testing::Test {
protected:
    void SetUp() override { Session::StopEngine(); }
    void TearDown() override {
        // These check what the main routine left behind, not what the fixture built; the fixture
        // itself creates no form and no application.
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(AboutBox, nullptr);
        EXPECT_EQ(Application, nullptr);
        EXPECT_FALSE(engine::Engine::instance().started());
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
        Edition::setCurrent(Edition::vorlane32());
    }
    ScriptedDialogs dialogs;
    Sandbox sandbox;
};

TEST_F(Program, MainEditionStartsWithoutTheEngineAndExitsWithZero) {
    // Without this flag the test would pass if the callback, and every check in it, were never
    // run.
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
        // The file does not exist, so the click brings the question and, after Cancel, the error.
        // It is also what starts the engine in this edition.
        Form1->EditDBName->SetText(sandbox.path(QStringLiteral("none.db")));
        Form1->SpeedButton1->Click();
        EXPECT_EQ(dialogs.boxes().size(), 2u);
        EXPECT_TRUE(engine::Engine::instance().started());
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 0);
}

TEST_F(Program, ExitWhileEditingEndsAtOnceWithoutAPost) {
    const QStringList before =
        sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1"));
    int posts = 0;
    bool ended = false;
    const int code = runProgram(Edition::vorlane32(), QStringLiteral("vorlane32"), [&] {
        // Replaces the form's own handler, so a post would be counted but not computed. The
        // counter outlives the form because runProgram returns after the program has ended.
        Form1->Table1->BeforePost = [&](TDataSet*) { ++posts; };
        Form1->SpeedButton1->Click();
        ASSERT_TRUE(Form1->Table1->Active());
        QTableView* grid = Form1->DBGrid1->View();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Right);
        // The focus is looked up for each character because the first one can open a cell editor
        // that takes the rest.
        for (QChar c : QStringLiteral("GONE"))
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(Form1->Table1->State(), TDataSetState::dsEdit);

        // Alt+F opens the File menu, X chooses "E&xit".
        QTest::keyClick(Form1->Widget(), Qt::Key_F, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_X);
        // Read inside the callback, because the application object no longer exists once the
        // routine has returned.
        ended = Application->Terminated();
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1")),
              before);
}

// Sees every event of the process; notes at the first one that reaches any
// object once the main form's reference is set, that is while the first form
// is being built, whether the database engine runs.
class FirstFormProbe : public QObject {
public:
    // A filter on the application object sees events before their receivers do. The QApplication
    // of the test process must therefore exist already.
    FirstFormProbe() { QCoreApplication::instance()->installEventFilter(this); }
    ~FirstFormProbe() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool seen = false;
    bool engineStarted = false;

protected:
    // Only the first event with Form1 set is recorded; later ones would tell about a time when the
    // form is finished. Returning false lets each event go on to its receiver, so the program runs
    // unchanged.
    bool eventFilter(QObject*, QEvent*) override {
        if (!seen && Form1) {
            seen = true;
            engineStarted = engine::Engine::instance().started();
        }
        return false;
    }
};

TEST_F(Program, SmallEditionStartsTheEngineBeforeAnyForm) {
    const struct {
        const char* module;
        Edition edition;
        bool engineFirst;
    } editions[] = {{"vorlane", Edition::vorlane(), true},
                    {"vorlane32", Edition::vorlane32(), false}};
    // Both editions run in one test and SetUp stops the engine just once, so the second run also
    // depends on the first having stopped the engine when it ended.
    for (const auto& e : editions) {
        SCOPED_TRACE(e.module);
        FirstFormProbe probe;
        const int code = runProgram(e.edition, QString::fromLatin1(e.module), [&] {
            EXPECT_EQ(Application->Title(), QString::fromLatin1(e.module));
            EXPECT_EQ(engine::Engine::instance().started(), e.engineFirst);
            EXPECT_EQ(engine::Engine::instance().loadedModules().isEmpty(), !e.engineFirst);
            EXPECT_FALSE(Form1->Table1->Active());
        });
        EXPECT_EQ(code, 0);
        // Needed because engineStarted begins as false: for vorlane32 the comparison below would
        // hold even if the probe had seen nothing.
        ASSERT_TRUE(probe.seen) << "no event while the main form was built";
        // Already running while the first form was being built, in the small
        // edition only.
        EXPECT_EQ(probe.engineStarted, e.engineFirst);
        EXPECT_TRUE(dialogs.boxes().empty());
    }
}

// The application's icon, stored as MAINICON, on both windows: 16 colours in
// 32 x 32 and 16 x 16, its corners transparent around the picture.
TEST_F(Program, BothWindowsCarryTheApplicationsIcon) {
    const auto expectIcon = [](QWidget* window, const char* name) {
        SCOPED_TRACE(name);
        const QIcon icon = window->windowIcon();
        ASSERT_FALSE(icon.isNull());
        // Equal cache keys mean the same shared icon, not merely one that looks alike.
        EXPECT_EQ(icon.cacheKey(), QApplication::windowIcon().cacheKey());
        // The native window exists only after the widget has been created on screen, so each
        // window must be up when this is called.
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->icon().cacheKey(), icon.cacheKey());
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(32, 32)));
        EXPECT_TRUE(sizes.contains(QSize(16, 16)));
        for (const int side : {16, 32}) {
            // The ratio of 1.0 asks for exactly this many pixels, so that pixel positions match
            // the stored image.
            const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage();
            ASSERT_EQ(image.size(), QSize(side, side)) << side;
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << side;
            EXPECT_EQ(qAlpha(image.pixel(side - 1, side - 1)), 0) << side;
            // Opaque inside, in the 16-colour palette only.
            int opaque = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const QRgb p = image.pixel(x, y);
                    if (qAlpha(p) == 0)
                        continue;
                    ++opaque;
                    // Each channel of a colour in the standard 16-colour palette has one of these
                    // four levels; smoothing or scaling would bring in others.
                    for (const int c : {qRed(p), qGreen(p), qBlue(p)})
                        EXPECT_TRUE(c == 0 || c == 128 || c == 192 || c == 255)
                            << side << " " << x << "," << y << " " << std::hex << p;
                }
            // More than half the pixels must be opaque, so above 128 of 256 at size 16 and above
            // 512 of 1024 at size 32. An almost empty image would otherwise pass the corner
            // checks.
            EXPECT_GT(opaque, side * side / 2) << side;
        }
    };
    bool ran = false;
    const int code = runProgram(Edition::vorlane32(), QStringLiteral("vorlane32"), [&] {
        expectIcon(Form1->Widget(), "main window");
        // Set before the click, because the about box is modal and Click returns only when it is
        // closed. The timer fires while the box is up, and the modal result then ends it.
        QTimer::singleShot(0, [&] {
            ran = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(AboutBox->Widget()));
            expectIcon(AboutBox->Widget(), "about box");
            AboutBox->SetModalResult(mrOk);
        });
        Form1->AboutTNumoraTable1->Click();
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 0);
}

TEST_F(Program, SmallEditionEndsWithOneWhenTheEngineCannotStart) {
    // An empty folder as library directory leaves the engine nothing to load, so its start fails.
    QDir().mkpath(sandbox.path(QStringLiteral("nolibs")));
    sandbox.writeAliases(
        QStringLiteral("[engine]\nLIBDIR=%1\n").arg(sandbox.path(QStringLiteral("nolibs"))));
    // Starts as true, so the later check fails if the box never came up and the callback did not
    // run.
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
    // The address and error code may vary, so only their form is matched: 8 and 4 upper-case hex
    // digits. The detail at the end must not be empty and may span several lines.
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
        // The boxes add up over both runs: one from the failed start, then the question and the
        // error of this click.
        EXPECT_EQ(dialogs.boxes().size(), 3u);
        EXPECT_FALSE(Form1->Table1->Active());
    });
    EXPECT_EQ(code32, 0);
}

}  // namespace
