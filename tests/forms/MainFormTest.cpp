/*
 * Drives the main window of the program through Qt mouse and key events and checks what the user
 * sees, what reaches the database engine and what is stored. The base fixture builds both forms,
 * records each engine statement through a trace and answers message boxes from a script, so
 * answers must be queued before the click or key that raises the box. Results are read back
 * through separate SQLite or PostgreSQL connections, so that the grid and the stored rows are
 * checked independently. Derived fixtures add databases that cannot be opened and a schema on a
 * PostgreSQL server.
 */
#include "FormsTest.h"
#include "classlib/Dialogs.h"
#include "classlib/Edition.h"
#include "classlib/Exceptions.h"
#include "classlib/Session.h"
#include "classlib/TApplication.h"
#include "classlib/TQuery.h"
#include "engine/Engine.h"
#include "forms/About.h"
#include "forms/MainForm.h"
#include "support/PgServer.h"
#include "support/ScriptedDialogs.h"

#include <sqlite3.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

// Compared as a whole with the shown box, so that a changed word in the form's question fails the
// tests that expect it.
const QString kQuestion = QStringLiteral("Can't find NUMORA table. Do you want it to be created?");
// The exact statement the form must send. It is looked up as a whole element of the traced
// statements, so spacing counts too; the locked-database test also runs it directly to make a
// table of the right shape.
const QString kCreate = QStringLiteral(
    "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER, "
    "PRIMARY KEY(TABLENAME))");
// Name, declared type and a digit for each column as sqliteColumns reports them; the digit is 1
// for TABLENAME, the column kCreate names as primary key, and 0 for the other two.
const QStringList kNumoraColumns = {"TABLENAME CHAR(50) 1", "FIELDNAME CHAR(30) 0",
                                    "GEN INTEGER 0"};

// The program's two forms built by the application object as at start-up,
// the main window shown and active; every box answered by script.
class MainWindow : public ::testing::Test {
protected:
    // The engine is stopped and the edition chosen before the application and its forms exist, so
    // they start from a known state whatever an earlier test in the process left behind.
    void SetUp() override {
        Session::StopEngine();
        Edition::setCurrent(Edition::vorlane32());
        // Taken after the engine is stopped, so a library still mapped here is left over from
        // earlier in the process. StartsAsStored then skips its check that the libraries are
        // absent.
        modulesMappedAtStart =
            mapped(QStringLiteral("sqlite.so")) || mapped(QStringLiteral("postgres.so"));
        app = std::make_unique<TApplication>(QStringLiteral("vorlane32"));
        app->CreateForm(Form1);
        app->CreateForm(AboutBox);
        // The callback captures this fixture, so TearDown takes it out before the fixture goes
        // away.
        engine::Engine::instance().setTrace(
            [this](const QString&, const QString& statement) { statements << statement; });
        Form1->Show();
        // Keys go to whatever widget has the focus, and that is settled only once the window is
        // exposed and active. Without these waits the first key of a test could find no focus
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    }

    // Order matters: the trace is removed first, the application finished and then destroyed, and
    // only then is Form1 expected to be null. The pending counts catch a box or login that a test
    // scripted but that never came up. The edition is put back because a test may have switched
    // it.
    void TearDown() override {
        engine::Engine::instance().setTrace({});
        // The pointer is null if SetUp ended before it built the application.
        if (app)
            app->Finish();
        app.reset();
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
        EXPECT_EQ(dialogs.pendingLogins(), 0);
        Edition::setCurrent(Edition::vorlane32());
    }

    // Types the name into the box and clicks "open" with the mouse.
    void open(const QString& name) {
        Form1->EditDBName->SetText(name);
        clickOpen();
    }
    // Sends a real mouse click instead of calling the button's handler, so the effect of a click
    // on focus and on an open cell editor is covered as well.
    void clickOpen() { QTest::mouseClick(Form1->SpeedButton1->Widget(), Qt::LeftButton); }

    QTableView* grid() const { return Form1->DBGrid1->View(); }
    QWidget* focus() const { return QApplication::focusWidget(); }
    // The focus widget is looked up at the time of each key, so a key sent after a cell editor
    // opens goes to that editor. Some widget must have the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focus(), k, mods);
    }
    // Sent one character at a time with a fresh focus lookup for each: the first character typed
    // on a grid cell can open an editor, and the rest must then go to the editor and not to the
    // grid.
    void type(const QString& text) {
        for (QChar c : text)
            QTest::keyClicks(focus(), QString(c));
    }
    // Texts of the boxes shown so far.
    QStringList boxTexts() const {
        QStringList texts;
        for (const auto& box : dialogs.boxes())
            texts << box.text;
        return texts;
    }
    // Counts the posts that reach the form's handler, which still runs.
    int* countPosts() {
        // Wraps the handler already bound to the table, which must exist because it is called
        // without a check. Call this once per test: a second call would wrap the first wrapper and
        // count each post twice. The returned pointer refers to a fixture member and stays valid
        // until the test ends.
        auto bound = Form1->Table1->BeforePost;
        Form1->Table1->BeforePost = [this, bound](TDataSet* ds) {
            ++posts;
            bound(ds);
        };
        return &posts;
    }

    // dialogs and sandbox are declared before app, so they are built earlier and destroyed later
    // than the application that uses them.
    ScriptedDialogs dialogs;
    Sandbox sandbox;
    std::unique_ptr<TApplication> app;
    bool modulesMappedAtStart = false;
    QStringList statements;
    int posts = 0;
};

// The columns of the panel's caption text: the first and last column where
// the text's pixels differ from the panel's face.
std::pair<int, int> captionInk(TPanel* panel) {
    // Works on the drawn pixels, so it finds where the text really lands and not where the layout
    // says it should be.
    const QImage image = panel->Widget()->grab().toImage();
    const QRect r = panel->CaptionRect();
    // Samples the panel's background near the top right corner of the caption area, where the
    // caption's trailing blanks leave no text.
    const QRgb face = image.pixel(r.right() - 1, r.top() + 1);
    // Both stay -1 if no column holds a dark enough pixel, which then fails the position checks of
    // the caller.
    int first = -1, last = -1;
    // Left of x = 250 stand the label, the box and the button.
    for (int x = 250; x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < qGray(face) - 60) {
                // One dark pixel is enough to count the column, hence the break. A pixel counts
                // when it is more than 60 grey levels darker than the face: on a face of 192 it
                // must be below 132, so faint smoothing at the edges of letters is passed over.
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST_F(MainWindow, StartsAsStored) {
    QWidget* window = Form1->Widget();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(app->MainForm(), Form1);
    EXPECT_FALSE(AboutBox->Visible());
    // This is the frame, title bar and borders included, in screen coordinates; the panel and grid
    // below are measured against the client area instead.
    EXPECT_EQ(window->frameGeometry(), QRect(135, 376, 681, 300));

    QStringList names;
    for (int i = 0; i < Form1->ComponentCount(); ++i)
        names << Form1->Components(i)->Name();
    // Components are listed in the order they were created, so the comparison fixes the order as
    // well as the names. The twelve entries are also the count that QuestionOkCreatesTheTable
    // expects afterwards.
    EXPECT_EQ(names, QStringList({"Panel1", "Label1", "SpeedButton1", "EditDBName", "DBGrid1",
                                  "Table1", "DataSource1", "MainMenu1", "File1", "Exit1", "N1",
                                  "AboutTNumoraTable1"}));

    // The panel across the top with its caption at the right edge, the
    // three blanks standing between the text and the bevel.
    EXPECT_EQ(Form1->Panel1->Caption(), QStringLiteral("TNumoraTable Manager v 0.5   "));
    EXPECT_EQ(Form1->Panel1->Alignment(), TAlignment::taRightJustify);
    EXPECT_EQ(Form1->Panel1->Widget()->geometry(), QRect(0, 0, Form1->ClientWidth(), 73));
    const QFontMetrics fm(Form1->Panel1->Font());
    const auto [first, last] = captionInk(Form1->Panel1);
    const int right = Form1->Panel1->CaptionRect().right();
    const int blanks = fm.horizontalAdvance(QStringLiteral("   "));
    // The ink must stop short of the right edge by the width of three blanks, within 4 pixels.
    // With the edge at 676 and blanks 12 wide in all, the last dark column may lie from 660 to
    // 668.
    EXPECT_NEAR(last, right - blanks, 4);
    // Right alignment puts the start of the text one full caption width, blanks included, before
    // the edge. With the edge at 676 and a width of 200 that is 477, give or take 4 pixels.
    EXPECT_NEAR(first, right + 1 - fm.horizontalAdvance(Form1->Panel1->Caption()), 4);

    EXPECT_EQ(Form1->Label1->Caption(), QStringLiteral("Database alias or path:"));
    EXPECT_EQ(Form1->SpeedButton1->Caption(), QStringLiteral("open"));
    // The grid takes all the client area below the 73 pixel high panel.
    EXPECT_EQ(Form1->DBGrid1->Widget()->geometry(),
              QRect(0, 73, Form1->ClientWidth(), Form1->ClientHeight() - 73));
    EXPECT_EQ(Form1->Table1->DatabaseName(), QStringLiteral(".\\"));
    EXPECT_EQ(Form1->Table1->TableName(), QStringLiteral("NUMORA"));
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_EQ(Form1->DataSource1->DataSet(), Form1->Table1);
    EXPECT_EQ(Form1->DBGrid1->DataSource(), Form1->DataSource1);

    // The glyph: two 16 x 16 images on an olive ground that is drawn transparent.
    const QImage glyph = Form1->SpeedButton1->Glyph();
    EXPECT_EQ(glyph.size(), QSize(32, 16));
    EXPECT_LE(glyph.colorCount(), 16);
    // The bottom left pixel carries the olive ground colour. GlyphImage must turn that colour into
    // alpha 0, which the check on pixel (0, 0) of the first image shows.
    EXPECT_EQ(glyph.pixel(0, 15), qRgb(128, 128, 0));
    EXPECT_EQ(Form1->SpeedButton1->NumGlyphs(), 2);
    EXPECT_EQ(qAlpha(Form1->SpeedButton1->GlyphImage(0).pixel(0, 0)), 0);
    EXPECT_NE(Form1->SpeedButton1->GlyphImage(0), Form1->SpeedButton1->GlyphImage(1));

    // The menu bar's tree, with the accelerators and no shortcut keys.
    QMenuBar* bar = Form1->MenuBar();
    // Asserted, not merely expected, because the loop below dereferences the pointer; the same
    // holds for each top item's menu.
    ASSERT_NE(bar, nullptr);
    QStringList tree;
    for (QAction* top : bar->actions()) {
        tree << top->text();
        ASSERT_NE(top->menu(), nullptr);
        for (QAction* item : top->menu()->actions()) {
            // Items are indented by two blanks to tell them from the top entries in the flat list.
            // An ampersand marks the letter that works as accelerator.
            tree << QStringLiteral("  ") + item->text();
            EXPECT_TRUE(item->shortcut().isEmpty());
        }
    }
    EXPECT_EQ(tree, QStringList({"&File", "  E&xit", "&?", "  &About TNumoraTable..."}));

    // "dorirevera" selected in the focused box, so typing replaces it.
    QLineEdit* edit = Form1->EditDBName->LineEdit();
    EXPECT_EQ(focus(), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("dorirevera"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("dorirevera"));

    // Tab goes into the grid, which ignores keys while the table is closed.
    key(Qt::Key_Tab);
    EXPECT_EQ(focus(), grid());
    // These keys would start an edit, append a row or open a cell editor in an active grid. Here
    // they must neither open the table nor raise a box.
    for (Qt::Key k : {Qt::Key_A, Qt::Key_Down, Qt::Key_Insert, Qt::Key_Return, Qt::Key_F2})
        key(k);
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    EXPECT_EQ(grid()->model()->columnCount(), 0);
    EXPECT_TRUE(dialogs.boxes().empty());

    // Nothing of the database engine is loaded before the first "open".
    EXPECT_FALSE(engine::Engine::instance().started());
    EXPECT_TRUE(engine::Engine::instance().loadedModules().isEmpty());
    if (!modulesMappedAtStart) {
        EXPECT_FALSE(mapped(QStringLiteral("sqlite.so")));
        EXPECT_FALSE(mapped(QStringLiteral("postgres.so")));
    }
}

TEST_F(MainWindow, OpenShowsTheSampleAndKeepsTheFocus) {
    QLineEdit* edit = Form1->EditDBName->LineEdit();
    ASSERT_EQ(focus(), edit);
    // Opens with the name the form starts with, so the click also covers the path of a user who
    // types nothing.
    clickOpen();
    EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(Form1->Table1->Active());
    EXPECT_EQ(Form1->Table1->DatabaseName(), QStringLiteral("dorirevera"));
    // The expected rows come from the sample file itself through a separate connection, so the
    // test does not depend on how many rows the sample has.
    const QStringList stored =
        sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(grid()->model()->rowCount(), stored.size());
    EXPECT_EQ(grid()->model()->columnCount(), 3);
    EXPECT_EQ(grid()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("TABLENAME"));
    // The click must leave focus and selection in the name box, so the user can type another name
    // straight away.
    EXPECT_EQ(focus(), edit);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("dorirevera"));
    EXPECT_FALSE(engine::Engine::instance().loadedModules().isEmpty());

    // Another click with the same text reads the rows anew.
    sqlite3* db = nullptr;
    // Adds a row behind the program's back. The grid can show it only if the second click closes
    // and reads the table again instead of keeping the rows it has.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(sandbox.sample).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "INSERT INTO NUMORA VALUES ('ZZTOP', 'X', 7)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    clickOpen();
    EXPECT_EQ(grid()->model()->rowCount(), stored.size() + 1);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(MainWindow, OpenDuringAnEditDropsIt) {
    // Installed before the table is opened, so a post at any point of the test is counted.
    int* postCount = countPosts();
    clickOpen();
    ASSERT_TRUE(Form1->Table1->Active());
    const QStringList before =
        sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1"));
    grid()->setFocus();
    // Moves from TABLENAME to FIELDNAME, the column with index 1 that is checked at the end.
    key(Qt::Key_Right);
    type(QStringLiteral("CHANGED"));
    // Return takes the text from the cell editor into the record without posting the record, so
    // the table stays in dsEdit.
    key(Qt::Key_Return);
    ASSERT_EQ(Form1->Table1->State(), TDataSetState::dsEdit);
    // Typing again leaves text in the open cell editor; the click takes
    // neither it nor the row.
    type(QStringLiteral("MORE"));
    // Forgets the statements of the first open; what follows is then due to the second click
    // alone.
    statements.clear();

    clickOpen();
    EXPECT_EQ(*postCount, 0);
    EXPECT_EQ(Form1->Table1->State(), TDataSetState::dsBrowse);
    for (const QString& s : statements)
        EXPECT_FALSE(s.startsWith(QStringLiteral("UPDATE"), Qt::CaseInsensitive) ||
                     s.startsWith(QStringLiteral("INSERT"), Qt::CaseInsensitive))
            << s.toStdString();
    EXPECT_EQ(sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1")),
              before);
    // The typed value must be gone from the grid too, not just absent from the file.
    for (int r = 0; r < grid()->model()->rowCount(); ++r)
        EXPECT_NE(grid()->model()->index(r, 1).data().toString(), QStringLiteral("CHANGED"));
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(MainWindow, QuestionOkCreatesTheTable) {
    const QString file = sandbox.path(QStringLiteral("new.db"));
    // Queued before the click because the box comes up inside it: open() returns only after the
    // question has been answered. The callback runs while the box counts as shown, the only time
    // at which the disabled state can be seen.
    dialogs.answerBox(IDOK, [](const ScriptedDialogs::Box&) {
        // The main window is disabled while the question is up.
        EXPECT_FALSE(Form1->Widget()->isEnabled());
    });
    statements.clear();
    open(file);

    ASSERT_EQ(dialogs.boxes().size(), 1u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    const auto& box = dialogs.boxes().front();
    EXPECT_EQ(box.text, kQuestion);
    EXPECT_EQ(box.caption, QStringLiteral("Warning!"));
    EXPECT_EQ(box.flags, MB_OKCANCEL);
    // The owner is the application's handle, not the main form's.
    EXPECT_EQ(box.owner, app->Handle());
    EXPECT_TRUE(Form1->Widget()->isEnabled());
    EXPECT_EQ(focus(), Form1->EditDBName->LineEdit());

    EXPECT_TRUE(statements.contains(kCreate)) << statements.join(QLatin1Char('\n')).toStdString();
    // Guards the constant itself: an accidental edit to its text would change the length even if
    // the form were changed to match.
    EXPECT_EQ(kCreate.size(), 95);
    EXPECT_EQ(sqliteColumns(file, QStringLiteral("NUMORA")), kNumoraColumns);
    ASSERT_TRUE(Form1->Table1->Active());
    EXPECT_EQ(Form1->Table1->FieldCount(), 3);
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    EXPECT_EQ(grid()->model()->columnCount(), 3);
    // The query made for the step is gone again.
    EXPECT_EQ(Form1->ComponentCount(), 12);
}

TEST_F(MainWindow, QuestionCancelShowsTheEngineErrorOnce) {
    const QString file = sandbox.path(QStringLiteral("missing.db"));
    // The error the open raises, as the class library gives it.
    QString expected;
    {
        // A table without an owner opens the same missing file directly, so the expected text
        // follows the engine's own wording. The application adds the closing full stop when it
        // shows the error. The inner scope destroys the probe before the form tries the file.
        TTable probe(nullptr);
        probe.SetDatabaseName(file);
        probe.SetTableName(QStringLiteral("NUMORA"));
        try {
            probe.Open();
        } catch (const EDBEngineError& e) {
            expected = e.Message() + QLatin1Char('.');
        }
    }
    // Stays empty if Open raised nothing, in which case there would be no error to compare with.
    ASSERT_FALSE(expected.isEmpty());
    // Two answers for one click: Cancel for the question, then OK for the error box that follows
    // it.
    dialogs.answerBox(IDCANCEL);
    dialogs.answerBox(IDOK);
    open(file);

    ASSERT_EQ(dialogs.boxes().size(), 2u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.boxes()[0].text, kQuestion);
    // Copied, because more boxes are recorded before its text is compared again at the end.
    const ScriptedDialogs::Box error = dialogs.boxes()[1];
    EXPECT_EQ(error.caption, QStringLiteral("vorlane32"));
    EXPECT_EQ(error.flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(error.text, expected);
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_EQ(Form1->Table1->DatabaseName(), file);
    // Cancel must leave no trace: merely trying to open the database may not create an empty file.
    EXPECT_FALSE(QFileInfo::exists(file));

    // The next click asks again.
    dialogs.answerBox(IDCANCEL);
    dialogs.answerBox(IDOK);
    clickOpen();
    ASSERT_EQ(dialogs.boxes().size(), 4u);
    EXPECT_EQ(dialogs.boxes()[2].text, kQuestion);
    EXPECT_EQ(dialogs.boxes()[3].text, error.text);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(MainWindow, CannotBeClosedWhileABoxIsUp) {
    // The question, then the error of the open after Cancel.
    int shown = 0;
    // Runs once for each scripted box while that box is up; the counter proves that both calls
    // took place and so that neither check was skipped.
    const auto whileShown = [&](const ScriptedDialogs::Box&) {
        ++shown;
        expectCloseRefused(app.get());
    };
    dialogs.answerBox(IDCANCEL, whileShown);
    dialogs.answerBox(IDOK, whileShown);
    open(sandbox.path(QStringLiteral("missing.db")));
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0].text, kQuestion);
    EXPECT_EQ(dialogs.boxes()[1].flags, MB_OK | MB_ICONERROR);

    // The login dialog, Qt's own.
    SetDialogs(nullptr);
    bool up = false;
    // Login blocks in its own event loop, so the timer must be set before the call. It fires
    // inside that loop, tries to close the main window and then ends the dialog with Escape, which
    // makes Login return false.
    QTimer::singleShot(0, [&] {
        QWidget* login = QApplication::activeModalWidget();
        up = login != nullptr;
        if (!login)
            return;
        expectCloseRefused(app.get());
        EXPECT_TRUE(login->isVisible());
        QTest::keyClick(login, Qt::Key_Escape);
    });
    QString user = QStringLiteral("someone"), password;
    const bool answered = Dialogs().Login(QStringLiteral("pgforms"), user, password);
    // Restored before the checks, so that later boxes are answered by the script again.
    SetDialogs(&dialogs);
    EXPECT_TRUE(up) << "no login dialog came up";
    EXPECT_FALSE(answered);
    EXPECT_FALSE(app->Terminated());

    // With no box up the close ends the program.
    Form1->Widget()->close();
    EXPECT_TRUE(app->Terminated());
}

// Databases where NUMORA cannot be opened, nor created.
struct Unopenable {
    // Serves as the test's name suffix and also selects the extra checks for NumoraCannotBeRead.
    const char* name;
    // Makes the database in the folder; returns the name to type.
    std::function<QString(Sandbox&)> make;
};

// GoogleTest finds this by argument type and prints the case by name; without it a failure would
// show the raw bytes of the structure.
void PrintTo(const Unopenable& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds just the parameter, so the test base class is still inherited once,
// through MainWindow.
class Unopened : public MainWindow, public ::testing::WithParamInterface<Unopenable> {};

TEST_P(Unopened, AsksAndShowsTheCreationError) {
    const QString name = GetParam().make(sandbox);
    // The state before the clicks is recorded here. QFileInfo caches what it has read, so info
    // keeps describing that state, while the checks at the end build a fresh QFileInfo to see the
    // present one.
    const QFileInfo info(name);
    const QDateTime modified = info.lastModified();
    const QStringList entries = info.isDir()
                                    ? QDir(name).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                    : QStringList();

    // Cancel: the error of the open.
    dialogs.answerBox(IDCANCEL);
    dialogs.answerBox(IDOK);
    open(name);
    ASSERT_EQ(dialogs.boxes().size(), 2u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.boxes()[0].text, kQuestion);
    const QString openError = dialogs.boxes()[1].text;

    // OK: the creation statement goes to that database; its error is shown.
    dialogs.answerBox(IDOK);
    dialogs.answerBox(IDOK);
    // Keeps the statements of the cancelled attempt out of the check for the creation statement.
    statements.clear();
    // The name still stands in the box, so a click alone repeats the attempt.
    clickOpen();
    ASSERT_EQ(dialogs.boxes().size(), 4u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.boxes()[2].text, kQuestion);
    const QString createError = dialogs.boxes()[3].text;
    EXPECT_EQ(dialogs.boxes()[3].flags, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_EQ(Form1->Table1->DatabaseName(), name);
    // Neither attempt may create, remove or alter anything at the place named, and a folder must
    // keep the same entries.
    EXPECT_EQ(QFileInfo::exists(name), info.exists());
    EXPECT_EQ(QFileInfo(name).lastModified(), modified);
    if (info.isDir()) {
        EXPECT_EQ(QDir(name).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
    }
    // Compared as std::string because == on two char pointers would compare addresses. In this
    // case the name NUMORA is already taken by a view, so the creation reaches the database and
    // fails with an error of its own that names NUMORA, unlike the error of the open.
    if (std::string(GetParam().name) == "NumoraCannotBeRead") {
        EXPECT_TRUE(statements.contains(kCreate));
        EXPECT_NE(createError, openError);
        EXPECT_TRUE(createError.contains(QStringLiteral("NUMORA"))) << createError.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Databases, Unopened,
    ::testing::Values(
        Unopenable{"Directory",
                   [](Sandbox& s) {
                       QDir().mkpath(s.path(QStringLiteral("folder")));
                       return s.path(QStringLiteral("folder"));
                   }},
        Unopenable{"FileInMissingFolder",
                   [](Sandbox& s) { return s.path(QStringLiteral("nowhere/numora.db")); }},
        Unopenable{"NotADatabase",
                   [](Sandbox& s) {
                       return writeTextFile(s.path(QStringLiteral("notes.db")),
                                            QStringLiteral("These are notes, not a database.\n"));
                   }},
        Unopenable{"NumoraCannotBeRead",
                   [](Sandbox& s) {
                       // A NUMORA that exists but fails to read.
                       const QString file = s.path(QStringLiteral("broken.db"));
                       sqlite3* db = nullptr;
                       sqlite3_open(QFile::encodeName(file).constData(), &db);
                       // SQLite lets a table be dropped while a view still refers to it. NUMORA
                       // then stays in the schema, but reading it fails because GONE no longer
                       // exists.
                       sqlite3_exec(db,
                                    "CREATE TABLE GONE(X); CREATE VIEW NUMORA AS SELECT * FROM "
                                    "GONE; DROP TABLE GONE;",
                                    nullptr, nullptr, nullptr);
                       sqlite3_close(db);
                       return file;
                   }}),
    [](const ::testing::TestParamInfo<Unopenable>& param) {
        // GoogleTest allows just letters, digits and underscores in these names, so new cases must
        // be named accordingly.
        return std::string(param.param.name);
    });

TEST_F(MainWindow, PostedRowShowsItsNameAndGeneratorAsStored) {
    clickOpen();
    ASSERT_TRUE(Form1->Table1->Active());
    const int rows = grid()->model()->rowCount();
    grid()->setFocus();
    // Goes to the last row first, since Down appends a new row only when there is none below.
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);  // a new row at the end
    ASSERT_EQ(Form1->Table1->State(), TDataSetState::dsInsert);
    // Returns to TABLENAME, because Ctrl+End also moved to the last column.
    key(Qt::Key_Home);
    type(QStringLiteral("orders.x"));
    key(Qt::Key_Tab);
    type(QStringLiteral("ORDERNO"));
    key(Qt::Key_Tab);
    type(QStringLiteral("77"));  // overwritten by the computed value
    key(Qt::Key_Up);             // moving off posts

    EXPECT_TRUE(dialogs.boxes().empty()) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Form1->Table1->State(), TDataSetState::dsBrowse);
    ASSERT_EQ(grid()->model()->rowCount(), rows + 1);
    // The name was typed in lower case and is looked up in upper case, so a match shows that the
    // stored name was converted. The value 5012 shows that the typed 77 did not survive the post.
    EXPECT_EQ(sqliteRows(sandbox.sample,
                         QStringLiteral("SELECT GEN FROM NUMORA WHERE TABLENAME = 'ORDERS.X'")),
              QStringList({"5012"}));
    // The grid must show the computed value without being opened again. The row is found by name
    // because its position after the post is not fixed by the test.
    QStringList shown;
    for (int r = 0; r < grid()->model()->rowCount(); ++r)
        if (grid()->model()->index(r, 0).data().toString() == QStringLiteral("ORDERS.X"))
            shown << grid()->model()->index(r, 2).data().toString();
    EXPECT_EQ(shown, QStringList({"5012"}));
}

TEST_F(MainWindow, FailedPostShowsOneMessageAndKeepsTheRow) {
    clickOpen();
    ASSERT_TRUE(Form1->Table1->Active());
    const QStringList before =
        sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1"));
    grid()->setFocus();
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    key(Qt::Key_Home);
    type(QStringLiteral("orders.new"));
    key(Qt::Key_Tab);
    // The semicolon makes the field name invalid, so the post set off by moving up must fail.
    type(QStringLiteral("ORDERNO;"));
    dialogs.answerBox(IDOK);
    statements.clear();
    key(Qt::Key_Up);

    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes().front().text,
              QStringLiteral("'ORDERNO;' is not a valid field name."));
    EXPECT_EQ(dialogs.boxes().front().caption, QStringLiteral("vorlane32"));
    EXPECT_EQ(dialogs.boxes().front().flags, MB_ICONERROR);
    // The name is refused before any statement is sent, so a bad field name never becomes part of
    // SQL text.
    EXPECT_TRUE(statements.isEmpty()) << statements.join(QLatin1Char('\n')).toStdString();
    // The row stays in insert state with the typed values, so the user can correct it instead of
    // typing it again. The table name is already in upper case although the post failed.
    EXPECT_EQ(Form1->Table1->State(), TDataSetState::dsInsert);
    EXPECT_EQ(Form1->Table1->Fields(0)->AsString(), QStringLiteral("ORDERS.NEW"));
    EXPECT_EQ(Form1->Table1->Fields(1)->AsString(), QStringLiteral("ORDERNO;"));
    EXPECT_EQ(sqliteRows(sandbox.sample, QStringLiteral("SELECT * FROM NUMORA ORDER BY 1")),
              before);

    // Mended, the same row posts.
    key(Qt::Key_Home);
    key(Qt::Key_Tab);
    key(Qt::Key_F2);
    key(Qt::Key_End);
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    key(Qt::Key_Up);
    EXPECT_EQ(dialogs.boxes().size(), 1u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sqliteRows(sandbox.sample,
                         QStringLiteral("SELECT GEN FROM NUMORA WHERE TABLENAME = 'ORDERS.NEW'")),
              QStringList({"5012"}));
}

TEST_F(MainWindow, LockedDatabaseAsksAndShowsTheError) {
    const QString file = sandbox.path(QStringLiteral("locked.db"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, kCreate.toUtf8().constData(), nullptr, nullptr, nullptr);
    // The row is committed on its own before the exclusive transaction begins, so the later
    // rollback does not remove it. With SQLite's default journal the exclusive lock keeps other
    // connections from reading as well as writing.
    sqlite3_exec(db, "INSERT INTO NUMORA VALUES ('A', 'B', 1); BEGIN EXCLUSIVE", nullptr, nullptr,
                 nullptr);

    // The table exists, but the form cannot open it and so asks its question; the creation then
    // meets the same lock and its error is the second box.
    dialogs.answerBox(IDOK);
    dialogs.answerBox(IDOK);
    open(file);
    // The lock is released and the connection closed before the first assertion, which could leave
    // the test early.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(dialogs.boxes().size(), 2u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.boxes()[0].text, kQuestion);
    EXPECT_EQ(dialogs.boxes()[1].flags, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(Form1->Table1->Active());
    // The attempt to create the table must leave the existing row as it was.
    EXPECT_EQ(sqliteRows(file, QStringLiteral("SELECT * FROM NUMORA")), QStringList({"A|B|1"}));

    // Once the lock is gone the table opens.
    clickOpen();
    EXPECT_TRUE(Form1->Table1->Active());
    EXPECT_EQ(dialogs.boxes().size(), 2u);
}

TEST_F(MainWindow, SmallEditionCutsTheNameTo79) {
    // Switched after the forms are built, so the limit has to be taken from the current edition
    // when the database is opened.
    Edition::setCurrent(Edition::vorlane());
    // The added 120 characters alone exceed the limit. With a folder path of 30 characters the
    // name has 150, and the first 79 are kept.
    const QString name = sandbox.path(QStringLiteral("n")) + QString(120, QLatin1Char('x'));
    dialogs.answerBox(IDCANCEL);
    dialogs.answerBox(IDOK);
    open(name);
    EXPECT_EQ(Form1->Table1->DatabaseName(), name.left(79));
    EXPECT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_FALSE(Form1->Table1->Active());
}

// A schema of this test's own on the test server, reached through an alias.
class ServerWindow : public MainWindow {
protected:
    void SetUp() override {
        // Stands first because the pointer fetched next is used without a null check.
        VORLANE_REQUIRE_PG();
        const PgServer* pg = PgServer::get();
        // The process id keeps runs at the same time apart: process 4711 uses vl_forms_4711. The
        // schema is dropped before it is made, in case an earlier process with the same id left
        // one.
        schema = QStringLiteral("vl_forms_%1").arg(QCoreApplication::applicationPid());
        pg->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        pg->exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
        pg->exec(QStringLiteral("CREATE TABLE %1.items (id INTEGER)").arg(schema));
        // Gives the grid a real table and column to refer to; a later test enters ITEMS and ID.
        pg->exec(QStringLiteral("INSERT INTO %1.items VALUES (41)").arg(schema));
        // The search path makes the unqualified NUMORA resolve to this schema, both when it is
        // created and when it is opened. The alias is written before the window is built, well
        // ahead of the first open that starts the engine.
        sandbox.writeAliases(pg->aliasSection(QStringLiteral("pgforms")) +
                             QStringLiteral("options=-csearch_path=%1\n").arg(schema));
        MainWindow::SetUp();
    }
    void TearDown() override {
        // Without a server SetUp built neither schema nor window, so there is nothing to undo.
        if (!PgServer::get())
            return;
        // The window goes first, so that the form has let go of its table when the schema holding
        // it is dropped.
        MainWindow::TearDown();
        PgServer::get()->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
    }
    QString schema;
};

TEST_F(ServerWindow, LoginCancelShowsTheClassLibraryErrorWithoutAQuestion) {
    // A failed login must not be taken for a missing table: one box is scripted, for the error,
    // and none for the question.
    dialogs.cancelLogin();
    dialogs.answerBox(IDOK);
    open(QStringLiteral("pgforms"));
    ASSERT_EQ(dialogs.logins().size(), 1u);
    EXPECT_EQ(dialogs.logins()[0].user, PgServer::get()->user);
    ASSERT_EQ(dialogs.boxes().size(), 1u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Cannot connect to database 'pgforms'."));
    EXPECT_EQ(dialogs.boxes()[0].caption, QStringLiteral("vorlane32"));
    EXPECT_FALSE(Form1->Table1->Active());
}

TEST_F(ServerWindow, CreatesAndEditsNumoraOnTheServer) {
    const PgServer* pg = PgServer::get();
    // One login is scripted for the whole test, although the form, the query below and the second
    // open all use the same alias.
    dialogs.answerLogin(pg->user, pg->password);
    dialogs.answerBox(IDOK);
    open(QStringLiteral("pgforms"));
    ASSERT_EQ(boxTexts(), QStringList({kQuestion}));
    ASSERT_TRUE(Form1->Table1->Active());
    QStringList fields;
    // PostgreSQL folds unquoted names to lower case, so they are converted before being compared
    // with the names in the creation statement.
    for (int i = 0; i < Form1->Table1->FieldCount(); ++i)
        fields << Form1->Table1->Fields(i)->FieldName().toUpper();
    EXPECT_EQ(fields, QStringList({"TABLENAME", "FIELDNAME", "GEN"}));

    // A row typed into the grid is posted and stored.
    grid()->setFocus();
    key(Qt::Key_Insert);
    type(QStringLiteral("ITEMS"));
    key(Qt::Key_Tab);
    type(QStringLiteral("ID"));
    // Down posts the row and appends an empty one; Escape drops that one, so a single record
    // remains.
    key(Qt::Key_Down);
    key(Qt::Key_Escape);
    EXPECT_EQ(dialogs.boxes().size(), 1u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    TQuery q(nullptr);
    q.SetDatabaseName(QStringLiteral("pgforms"));
    q.SQL() << QStringLiteral("SELECT TABLENAME, FIELDNAME FROM NUMORA");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    // PostgreSQL pads CHAR columns with blanks to their full width, so the values are trimmed
    // first.
    EXPECT_EQ(q.Fields(0)->AsString().trimmed(), QStringLiteral("ITEMS"));
    EXPECT_EQ(q.Fields(1)->AsString().trimmed(), QStringLiteral("ID"));
    q.Close();

    // Open again: the table is found now, no question.
    clickOpen();
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(Form1->Table1->RecordCount(), 1);
}

// The creation succeeds but NUMORA still cannot be opened: an alias whose
// search path puts the test's schema before the system catalog, where an
// operator of the same name as the catalog's refuses the reads that opening
// a table makes. Creation needs none of them; one error is shown, no second
// question, and the table stays closed.
TEST_F(ServerWindow, CreatedButUnopenableShowsOneErrorAndNoSecondQuestion) {
    const PgServer* pg = PgServer::get();
    // The function and operator are made over the server's own connection, each qualified by the
    // schema. arg() replaces all the %1 marks in the text at once.
    pg->exec(QStringLiteral("CREATE FUNCTION %1.refuse(\"char\", \"char\") RETURNS boolean "
                            "LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'reads refused'; END$$;"
                            "CREATE OPERATOR %1.<> (LEFTARG = \"char\", RIGHTARG = \"char\", "
                            "FUNCTION = %1.refuse)")
                 .arg(schema));
    // PostgreSQL searches pg_catalog first unless the path names it. Naming it second lets the
    // schema's <> win for the \"char\" type. Writing the alias after SetUp is early enough, as the
    // engine starts with the first open.
    sandbox.writeAliases(pg->aliasSection(QStringLiteral("pgrefused")) +
                         QStringLiteral("options=-csearch_path=%1,pg_catalog\n").arg(schema));
    dialogs.answerLogin(pg->user, pg->password);
    dialogs.answerBox(IDOK);
    dialogs.answerBox(IDOK);
    statements.clear();
    open(QStringLiteral("pgrefused"));

    ASSERT_EQ(dialogs.boxes().size(), 2u) << boxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs.boxes()[0].text, kQuestion);
    EXPECT_EQ(dialogs.boxes()[1].flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(dialogs.boxes()[1].text.contains(QStringLiteral("reads refused")))
        << dialogs.boxes()[1].text.toStdString();
    // The creation must be sent once and not repeated when the open after it fails.
    EXPECT_EQ(statements.count(kCreate), 1) << statements.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Form1->Table1->Active());
    EXPECT_EQ(dialogs.logins().size(), 1u);
    // The table was made all the same.
    pg->exec(QStringLiteral("SELECT tablename, fieldname, gen FROM %1.numora").arg(schema));
}

}  // namespace
