/*
 * Tests the application object: its title, how it creates and destroys forms, when it ends, and
 * how it shows messages and errors. The forms are probes that note in static members what they see
 * while being built and destroyed; the fixture sets these up anew for each test, as they outlive
 * it. Message boxes are answered by a script: a test queues an answer before the call that opens
 * the box, then reads what the box showed. The error cases reuse the same fixture with a table of
 * exceptions and expected texts.
 */
#include "FormsTest.h"
#include "classlib/Dialogs.h"
#include "classlib/Dispatch.h"
#include "classlib/Edition.h"
#include "classlib/Exceptions.h"
#include "classlib/TApplication.h"
#include "classlib/TEdit.h"
#include "classlib/TForm.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// The folder is dropped before the cut, so "My.Tool.bin" gives "My" and ".hidden" gives nothing. A
// name in capitals keeps only its first: "VORLANE.EXE" gives "Vorlane".
TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstDot) {
    const struct {
        const char* file;
        const char* title;
    } cases[] = {
        {"vorlane32", "vorlane32"},
        {"/opt/tools/bin/vorlane", "vorlane"},
        {"VORLANE.EXE", "Vorlane"},
        {"My.Tool.bin", "My"},
        {"x", "x"},
        {".hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitle(QString::fromLatin1(c.file)), QString::fromLatin1(c.title))
            << c.file;
}

// A form that shows what it sees while it is built, and can fail there.
class ProbeForm : public TForm {
public:
    static inline ProbeForm* ref = nullptr;
    // Whether ref already pointed to the form while its constructor ran.
    static inline bool refSetWhileBuilt = false;
    static inline bool fail = false;
    static inline QStringList* destroyed = nullptr;

    explicit ProbeForm(TComponent* owner) : TForm(owner) {
        refSetWhileBuilt = ref == this;
        edit = new TEdit(this);
        edit->SetParent(this);
        edit->SetBounds(8, 8, 120, 24);
        edit->SetText(QStringLiteral("some text"));
        edit->SetName(QStringLiteral("edit"));
        SetBounds(40, 40, 300, 200);
        // Thrown last, when the edit already exists, so a failed build has something to clean up.
        // The destructor below does not run for a form whose constructor threw.
        if (fail)
            throw EResNotFound(QStringLiteral("Resource TPROBEFORM not found"));
    }
    ~ProbeForm() override {
        // Records the order in which forms go; the list belongs to the running test, hence the
        // null check.
        if (destroyed)
            *destroyed << Name();
    }
    TEdit* edit;
};

ProbeForm* second = nullptr;

class Application : public ::testing::Test {
protected:
    void SetUp() override {
        Edition::setCurrent(Edition::vorlane32());
        ProbeForm::ref = nullptr;
        ProbeForm::fail = false;
        ProbeForm::destroyed = &destroyed;
        app = std::make_unique<TApplication>(QStringLiteral("vorlane32"));
    }
    void TearDown() override {
        // The application goes first, because forms destroyed with it still write their names into
        // the list.
        app.reset();
        ProbeForm::destroyed = nullptr;
        Edition::setCurrent(Edition::vorlane32());
        // An answer left over means that an expected box did not appear.
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
    }
    // Focus and activation are settled by the window system some time after Show, so tests that
    // depend on them wait here. A failed wait ends this helper, not the test that called it.
    void showActive(TForm* form) {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }

    ScriptedDialogs dialogs;
    QStringList destroyed;
    std::unique_ptr<TApplication> app;
};

TEST_F(Application, CreateFormStoresTheReferenceFirstAndMakesTheFirstTheMainForm) {
    app->CreateForm(ProbeForm::ref);
    ASSERT_NE(ProbeForm::ref, nullptr);
    EXPECT_TRUE(ProbeForm::refSetWhileBuilt);
    EXPECT_EQ(ProbeForm::ref->Owner(), app.get());
    EXPECT_EQ(app->MainForm(), ProbeForm::ref);
    EXPECT_FALSE(ProbeForm::ref->Visible());
    // Named so that the list of destroyed forms can tell the two apart.
    ProbeForm::ref->SetName(QStringLiteral("first"));

    app->CreateForm(second);
    second->SetName(QStringLiteral("second"));
    EXPECT_EQ(app->MainForm(), ProbeForm::ref);

    // The end: the last created first, the references emptied.
    app->Finish();
    EXPECT_EQ(destroyed, QStringList({"second", "first"}));
    EXPECT_EQ(ProbeForm::ref, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(app->MainForm(), nullptr);
}

TEST_F(Application, FailedBuildResetsTheReferenceAndPassesTheErrorOn) {
    ProbeForm::fail = true;
    try {
        app->CreateForm(ProbeForm::ref);
        FAIL() << "no error";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Resource TPROBEFORM not found"));
    }
    EXPECT_TRUE(ProbeForm::refSetWhileBuilt);
    EXPECT_EQ(ProbeForm::ref, nullptr);
    // The application must not go on owning a form that was never finished.
    EXPECT_EQ(app->ComponentCount(), 0);
    EXPECT_EQ(app->MainForm(), nullptr);
    // The form itself was never complete; its edit went with it.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(w->findChild<QLineEdit*>(), nullptr);
}

TEST_F(Application, OnlyTheMainFormsCloseEndsTheApplication) {
    app->CreateForm(ProbeForm::ref);
    app->CreateForm(second);
    showActive(ProbeForm::ref);
    second->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second->Widget()));

    // The other form's frame closes it: it hides, and the application goes on.
    second->Widget()->close();
    EXPECT_FALSE(second->Visible());
    EXPECT_FALSE(app->Terminated());

    // The main form's frame close is its Close: the application ends.
    ProbeForm::ref->Widget()->close();
    EXPECT_TRUE(app->Terminated());
    // Run returns at once: the quit came before the loop.
    app->Run();
}

TEST_F(Application, MessageBoxDisablesTheOtherWindowsAndRestoresTheFocus) {
    app->CreateForm(ProbeForm::ref);
    app->CreateForm(second);
    // Shown before the main form, so that the main form is activated last and its edit has the
    // focus.
    second->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second->Widget()));
    showActive(ProbeForm::ref);
    QLineEdit* edit = ProbeForm::ref->edit->LineEdit();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // Four characters from position 2 of "some text" are "me t", which must still be selected
    // after the box.
    edit->setSelection(2, 4);

    // The function runs while the box is open, the one moment at which the windows can be seen
    // disabled. The 7 must come back as the result of MessageBox.
    dialogs.answerBox(7, [&](const ScriptedDialogs::Box& box) {
        EXPECT_FALSE(ProbeForm::ref->Widget()->isEnabled());
        EXPECT_FALSE(second->Widget()->isEnabled());
        EXPECT_EQ(box.owner, app->Handle());
    });
    EXPECT_EQ(app->MessageBox(QStringLiteral("text"), QStringLiteral("caption"), MB_OKCANCEL), 7);
    EXPECT_TRUE(ProbeForm::ref->Widget()->isEnabled());
    EXPECT_TRUE(second->Widget()->isEnabled());
    EXPECT_EQ(QApplication::activeWindow(), ProbeForm::ref->Widget());
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("me t"));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("text"));
    EXPECT_EQ(dialogs.boxes()[0].caption, QStringLiteral("caption"));
    EXPECT_EQ(dialogs.boxes()[0].flags, MB_OKCANCEL);
}

struct ErrorCase {
    const char* name;
    bool small;      // the vorlane edition
    QString module;  // the program's file
    std::function<void()> raise;
    QString caption;
    QString text;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of its raw
// bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultErrorDisplay : public Application, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DefaultErrorDisplay, ShowsTheMessageWithAFinalDot) {
    const ErrorCase& c = GetParam();
    // The edition is set before the application is built under it.
    Edition::setCurrent(c.small ? Edition::vorlane() : Edition::vorlane32());
    // Assigning alone would build the new application while the old one still existed.
    app.reset();
    app = std::make_unique<TApplication>(c.module);
    dialogs.answerBox(IDOK);
    // A handler that raises, as the class library dispatches it.
    EXPECT_FALSE(Dispatch(c.raise));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    const auto& box = dialogs.boxes()[0];
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(box.owner, app->Handle());
}

// 77 characters before the extension, longer than the 63 that the small edition's caption keeps.
const QString kLongModule = QStringLiteral("Vorlane") + QString(70, QLatin1Char('X')) + ".exe";
const QString kLongTitle = QStringLiteral("Vorlane") + QString(70, QLatin1Char('x'));
// Longer than the 255 characters the small edition keeps; with the final dot its text is 256 long.
// The lambdas below use it without capturing, as it is not a local variable.
const QString kLongMessage = QString(300, QLatin1Char('m'));

// The dot is added whatever the message ends in, so "Ends with a dot." is shown with two. It
// follows the cut, so a shortened message has it too. The names become part of the test names and
// may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultErrorDisplay,
    ::testing::Values(
        ErrorCase{"Plain", false, "vorlane32",
                  [] { throw EDatabaseError(QStringLiteral("Table is busy")); }, "vorlane32",
                  "Table is busy."},
        ErrorCase{"EndingInADot", false, "vorlane32",
                  [] { throw EDatabaseError(QStringLiteral("Ends with a dot.")); }, "vorlane32",
                  "Ends with a dot.."},
        ErrorCase{"NotAPlatformError", false, "vorlane32",
                  [] { throw std::runtime_error("plain failure"); }, "vorlane32", "plain failure."},
        ErrorCase{"WholeInTheMainEdition", false, kLongModule,
                  [] { throw EDatabaseError(kLongMessage); }, kLongTitle, kLongMessage + "."},
        ErrorCase{"CutInTheSmallEdition", true, kLongModule,
                  [] { throw EDatabaseError(kLongMessage); }, kLongTitle.left(63),
                  kLongMessage.left(255) + "."},
        ErrorCase{"ShortInTheSmallEdition", true, "vorlane",
                  [] { throw EConvertError(QStringLiteral("'x' is not a valid integer value")); },
                  "vorlane", "'x' is not a valid integer value."}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.name); });

TEST_F(Application, LastResortBoxNamesTheClassTheModuleAndAnAddress) {
    app.reset();
    app = std::make_unique<TApplication>(QStringLiteral("/opt/tools/bin/vorlane32"));
    // One answer for each of the two calls below.
    dialogs.answerBox(IDOK);
    dialogs.answerBox(IDOK);
    app->ShowFatalException(
        std::make_exception_ptr(EResNotFound(QStringLiteral("Resource TFORM1 not found"))));
    app->ShowFatalException(std::make_exception_ptr(std::runtime_error("out of luck")));
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    // The address differs between runs, so only its form is checked: eight hexadecimal digits in
    // capitals. The module stands without its folder.
    const QRegularExpression first(
        QStringLiteral("^Exception EResNotFound in module vorlane32 at [0-9A-F]{8}\\.\\nResource "
                       "TFORM1 not found$"));
    EXPECT_TRUE(first.match(dialogs.boxes()[0].text).hasMatch())
        << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(dialogs.boxes()[0].caption, QStringLiteral("Application Error"));
    EXPECT_EQ(dialogs.boxes()[0].flags, MB_OK | MB_ICONERROR);
    // Checked at its start and end, which leaves the address between them open.
    EXPECT_TRUE(dialogs.boxes()[1].text.startsWith(
        QStringLiteral("Exception std::runtime_error in module vorlane32 at ")));
    EXPECT_TRUE(dialogs.boxes()[1].text.endsWith(QStringLiteral(".\nout of luck")));
}

}  // namespace
