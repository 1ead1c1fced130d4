/*
 * Checks on real Qt windows that a form scales by the text height of its font, that a modal dialog
 * blocks the main form until it has a result, and that outside text is shown as plain text. The
 * scaling tests pick a font of a wanted height with pixelSizeFor, build a LayoutForm, call
 * Loaded() to scale it and only then show it. Modal calls block, so their checks are queued on a
 * timer that fires inside the dialog's own event loop. The fixture makes a new TApplication for
 * each test.
 */
#include "FormsTest.h"
#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "classlib/TApplication.h"
#include "classlib/TButton.h"
#include "classlib/TEdit.h"
#include "classlib/TForm.h"
#include "classlib/TLabel.h"
#include "classlib/TPanel.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

namespace {

// The pixel size of a face whose measured text height is `height`, or 0.
int pixelSizeFor(const QString& face, int height) {
    // Tries 6 to 79 pixels and returns the smallest match, so 0 is free to mean none. The minus
    // sign makes MakeFont take the number as a pixel size.
    for (int px = 6; px < 80; ++px)
        if (TForm::TextHeightOf(MakeFont(face, -px)) == height)
            return px;
    return 0;
}

// A form as a stored description would make it: a panel across the top with
// a box and a label of its own font, and a panel filling the rest.
class LayoutForm : public TForm {
public:
    // Sets the properties only and scales nothing; the scaling tests call Loaded() for that. The
    // flag picks what is stored: a client size, which scales with the children, or outer bounds,
    // which stay.
    LayoutForm(TComponent* owner, const QFont& font, bool storedClientSize) : TForm(owner) {
        if (storedClientSize) {
            SetLeft(311);
            SetTop(223);
            SetClientSize(298, 213);
        } else {
            SetBounds(135, 376, 681, 300);
        }
        SetFont(font);
        top = new TPanel(this);
        top->SetParent(this);
        top->SetBounds(0, 0, 673, 73);
        // An aligned control takes its width from the client area, so of the bounds above only the
        // height of 73 lasts.
        top->SetAlign(TAlign::alTop);
        top->SetFont(MakeFont(QStringLiteral("Arial"), -20, fsItalic));
        label = new TLabel(this);
        label->SetParent(top);
        label->SetAutoSize(false);
        label->SetBounds(16, 8, 161, 16);
        label->SetFont(MakeFont(QStringLiteral("Arial"), -13, fsItalic));
        // Gets no font of its own and so uses the panel's, unlike the label.
        edit = new TEdit(this);
        edit->SetParent(top);
        edit->SetBounds(16, 24, 161, 24);
        rest = new TPanel(this);
        rest->SetParent(this);
        rest->SetBounds(0, 73, 673, 175);
        rest->SetAlign(TAlign::alClient);
    }
    TPanel* top;
    TLabel* label;
    TEdit* edit;
    TPanel* rest;
};

class Forms : public ::testing::Test {
protected:
    void SetUp() override { app = std::make_unique<TApplication>(QStringLiteral("vorlane32")); }
    void TearDown() override {
        // Destroyed here and not with the members, so the check below sees the state after the
        // application has gone.
        app.reset();
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
    }
    // Frame geometry and focus can be relied on only once the window is exposed and active. A
    // failed ASSERT returns from this helper alone; the calling test goes on.
    void show(TForm* form) {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }
    ScriptedDialogs dialogs;
    std::unique_ptr<TApplication> app;
};

// A text height of 26 against the base of 13 gives a factor of 2. The edit's stored 16, 24, 161,
// 24 becomes 32, 48, 322, 48.
TEST_F(Forms, TextHeightOtherThan13ScalesTheChildrenNotTheWindow) {
    const int px = pixelSizeFor(QStringLiteral("MS Sans Serif"), 26);
    if (px == 0)
        GTEST_SKIP() << "no size of the form font measures 26 pixels here";
    const QFont font = MakeFont(QStringLiteral("MS Sans Serif"), -px);
    auto* form = new LayoutForm(app.get(), font, false);
    form->Loaded();

    // Everything inside doubles; fonts of their own too, the inherited one stays.
    EXPECT_EQ(form->top->Height(), 146);
    EXPECT_EQ(
        QRect(form->edit->Left(), form->edit->Top(), form->edit->Width(), form->edit->Height()),
        QRect(32, 48, 322, 48));
    EXPECT_EQ(
        QRect(form->label->Left(), form->label->Top(), form->label->Width(), form->label->Height()),
        QRect(32, 16, 322, 32));
    EXPECT_EQ(form->top->Font().pixelSize(), 40);
    EXPECT_EQ(form->label->Font().pixelSize(), 26);
    // Still following its parent, the edit gets the panel's scaled 40 pixels. Scaling the
    // inherited font once more would give 80.
    EXPECT_TRUE(form->edit->ParentFont());
    EXPECT_EQ(form->edit->LineEdit()->font().pixelSize(), 40);

    // The window keeps its place and outer size; the panels share its client area.
    show(form);
    EXPECT_EQ(form->Widget()->frameGeometry(), QRect(135, 376, 681, 300));
    // Taken from the widget, as the space left inside the frame depends on the window manager.
    const QRect client = form->ClientWidget()->rect();
    EXPECT_EQ(form->top->Widget()->geometry(), QRect(0, 0, client.width(), 146));
    // The lower panel starts where the upper one ends, at 146, and takes the remaining height in
    // place of its stored 175.
    EXPECT_EQ(form->rest->Widget()->geometry(),
              QRect(0, 146, client.width(), client.height() - 146));
    EXPECT_EQ(form->edit->Widget()->geometry(), QRect(32, 48, 322, 48));

    // Aligned controls follow the window when it is sized.
    form->Widget()->resize(500, 400);
    // Lets pending events run, so the panels are laid out before they are measured.
    QTest::qWait(0);
    const QRect sized = form->ClientWidget()->rect();
    EXPECT_EQ(form->top->Widget()->geometry(), QRect(0, 0, sized.width(), 146));
    EXPECT_EQ(form->rest->Widget()->geometry(), QRect(0, 146, sized.width(), sized.height() - 146));
}

// The counterpart with a stored client size: 298 x 213 doubles to 596 x 426, while the position
// 311, 223 stays.
TEST_F(Forms, StoredClientSizeIsScaledWithTheChildren) {
    const int px = pixelSizeFor(QStringLiteral("MS Sans Serif"), 26);
    if (px == 0)
        GTEST_SKIP() << "no size of the form font measures 26 pixels here";
    auto* form = new LayoutForm(app.get(), MakeFont(QStringLiteral("MS Sans Serif"), -px), true);
    form->Loaded();
    EXPECT_EQ(form->ClientWidth(), 596);
    EXPECT_EQ(form->ClientHeight(), 426);
    show(form);
    EXPECT_EQ(form->ClientWidget()->size(), QSize(596, 426));
    EXPECT_EQ(form->Widget()->frameGeometry().topLeft(), QPoint(311, 223));
}

// 13 is the base height, so the factor is 1 and positions, sizes and fonts come out as they were
// set.
TEST_F(Forms, TextHeight13LeavesTheDescriptionAsStored) {
    const int px = pixelSizeFor(QStringLiteral("MS Sans Serif"), 13);
    if (px == 0)
        GTEST_SKIP() << "no size of the form font measures 13 pixels here";
    auto* form = new LayoutForm(app.get(), MakeFont(QStringLiteral("MS Sans Serif"), -px), true);
    form->Loaded();
    EXPECT_EQ(form->top->Height(), 73);
    EXPECT_EQ(
        QRect(form->edit->Left(), form->edit->Top(), form->edit->Width(), form->edit->Height()),
        QRect(16, 24, 161, 24));
    EXPECT_EQ(form->top->Font().pixelSize(), 20);
    EXPECT_EQ(QSize(form->ClientWidth(), form->ClientHeight()), QSize(298, 213));
}

// A dialog with one default button that ends the showing with mrOk.
class OkDialog : public TForm {
public:
    explicit OkDialog(TComponent* owner) : TForm(owner) {
        SetBorderStyle(TFormBorderStyle::bsDialog);
        SetPosition(TPosition::poScreenCenter);
        SetClientSize(200, 100);
        edit = new TEdit(this);
        edit->SetParent(this);
        edit->SetBounds(8, 8, 100, 24);
        // Disabled and created ahead of the button, so the dialog has to pass over it when it
        // gives out the focus.
        edit->SetEnabled(false);
        ok = new TButton(this);
        ok->SetParent(this);
        ok->SetBounds(60, 60, 75, 25);
        ok->SetCaption(QStringLiteral("OK"));
        ok->SetDefault(true);
        ok->SetModalResult(mrOk);
    }
    TEdit* edit;
    TButton* ok;
};

// CreateForm is given nothing but a pointer to fill, so the form's type must be constructible from
// an owner alone.
class PlainForm : public LayoutForm {
public:
    explicit PlainForm(TComponent* owner)
        : LayoutForm(owner, MakeFont(QStringLiteral("MS Sans Serif"), -11), false) {}
};

// Filled by CreateForm at the start of a test that uses them, and not to be touched before that.
// Being globals, they can be used in the step functions without a capture.
PlainForm* mainForm = nullptr;
OkDialog* dialog = nullptr;

TEST_F(Forms, ShowModalDisablesTheRestUntilAResult) {
    app->CreateForm(mainForm);
    app->CreateForm(dialog);
    show(mainForm);

    struct Step {
        std::function<void()> act;
        int result;
    };
    // Three ways to end a showing: Return for the default button, closing the window, and Space on
    // the focused button. The same dialog is reused, so each showing must leave it ready for the
    // next.
    const Step steps[] = {
        {[] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, mrOk},
        {[] { dialog->Widget()->close(); }, mrCancel},
        {[] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }, mrOk},
    };
    for (const Step& step : steps) {
        bool checked = false;
        // Queued before ShowModal, which returns only when the dialog ends, and run by the loop
        // inside it. The captured locals are still alive then.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog->Widget()));
            EXPECT_FALSE(mainForm->Widget()->isEnabled());
            // The first tab stop that can take the focus.
            EXPECT_EQ(QApplication::focusWidget(), dialog->ok->Widget()) << step.result;
            EXPECT_TRUE(dialog->Modal());
            // Without this flag, a showing that ended before the timer fired would pass with
            // nothing checked.
            checked = true;
            // Comes last because it ends the showing.
            step.act();
        });
        EXPECT_EQ(dialog->ShowModal(), step.result);
        EXPECT_TRUE(checked);
        EXPECT_FALSE(dialog->Visible());
        EXPECT_TRUE(mainForm->Widget()->isEnabled());
        EXPECT_FALSE(app->Terminated());
    }

    // Centred on the first showing only.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = dialog->Widget()->frameGeometry();
    EXPECT_EQ(frame.left(), (screen.width() - frame.width()) / 2);
    EXPECT_EQ(frame.top(), (screen.height() - frame.height()) / 2);
    // The first showing turns poScreenCenter into poDesigned, which keeps later showings from
    // centring the dialog again.
    EXPECT_EQ(dialog->Position(), TPosition::poDesigned);

    dialog->Show();
    try {
        dialog->ShowModal();
        ADD_FAILURE() << "a visible form was shown modally";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot make a visible window modal"));
    }
    dialog->Hide();
}

// Text from outside (an alias, a file name, a database's message) shown by
// the program's own widgets and dialogs is never taken as markup.
const QString kMarkup = QStringLiteral("<font color=red size=7>BIG");

// A QLabel left on its automatic format would read kMarkup as HTML. text() returns the raw string
// in either case, so the format is what has to be checked.
TEST_F(Forms, LabelsShowTheirCaptionAsPlainText) {
    app->CreateForm(mainForm);
    mainForm->label->SetCaption(kMarkup);
    mainForm->top->SetCaption(kMarkup);
    show(mainForm);
    const auto* label = qobject_cast<QLabel*>(mainForm->label->Widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), kMarkup);
    // Covers labels no member points to, such as one that draws the panel's caption.
    for (const QLabel* any : mainForm->Widget()->findChildren<QLabel*>())
        EXPECT_EQ(any->textFormat(), Qt::PlainText) << any->text().toStdString();
}

// The program's own dialogs, as Qt shows them: the login and the boxes.
TEST_F(Forms, DialogsShowOutsideTextAsPlainText) {
    const struct {
        const char* name;
        // Blocks until its box is closed, which the timer below sees to.
        std::function<void()> show;
    } cases[] = {
        {"login",
         [] {
             QString user = QStringLiteral("someone"), password;
             EXPECT_FALSE(Dialogs().Login(kMarkup, user, password));
         }},
        {"error box",
         [this] { app->ShowException(std::make_exception_ptr(EDatabaseError(kMarkup))); }},
        {"last-resort box",
         [this] { app->ShowFatalException(std::make_exception_ptr(EDatabaseError(kMarkup))); }},
    };
    // Takes the scripted dialogs out, so real Qt boxes come up; they are put back at the end of
    // the test.
    SetDialogs(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool up = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            // Leaves only this lambda on failure; the flag then stays false and the check after
            // the call reports it.
            ASSERT_NE(box, nullptr) << "no dialog came up";
            up = true;
            bool shown = false;
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                // Looks for the text within the label, since a box may put words of its own around
                // it.
                if (!label->text().contains(kMarkup))
                    continue;
                shown = true;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
            EXPECT_TRUE(shown) << "the text is in no label";
            // Dismisses the box so that the blocked call returns; for the login this gives false.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        c.show();
        EXPECT_TRUE(up);
    }
    SetDialogs(&dialogs);
}

}  // namespace
