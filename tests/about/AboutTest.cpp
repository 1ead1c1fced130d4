#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "classlib/TApplication.h"
#include "classlib/TEdit.h"
#include "forms/About.h"
#include "forms/FormsTest.h"
#include "forms/MainForm.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

const QString kRefused = QStringLiteral("Cannot make a visible window modal");

// Where the stored description puts each control; a label that sizes itself
// to its caption has only its place stored, or its width when it wraps.
struct Stored {
    const char* name;
    const char* className;
    const char* parent;
    QRect bounds;
    bool width = true;
    bool height = true;
};
const Stored kComponents[] = {
    {"Panel1", "TPanel", "AboutBox", QRect(8, 8, 281, 161)},
    {"ProgramIcon", "TImage", "Panel1", QRect(8, 8, 77, 73)},
    {"ProductName", "TLabel", "Panel1", QRect(88, 16, 112, 13), false, false},
    {"Version", "TLabel", "Panel1", QRect(88, 40, 61, 13), false, false},
    {"Copyright", "TLabel", "Panel1", QRect(8, 88, 157, 13), false, false},
    {"Comments", "TLabel", "Panel1", QRect(8, 104, 108, 26), true, false},
    {"OKButton", "TButton", "AboutBox", QRect(111, 180, 75, 25)},
};

int scale(int value, int textHeight) {
    return int(std::lround(double(value) * textHeight / 13));
}

// The stored bounds scaled edge by edge, as the text-height rule scales them.
QRect scaled(const QRect& r, int textHeight) {
    const int left = scale(r.left(), textHeight), top = scale(r.top(), textHeight);
    return QRect(left, top, scale(r.left() + r.width(), textHeight) - left,
                 scale(r.top() + r.height(), textHeight) - top);
}

TControl* control(const char* name) {
    return dynamic_cast<TControl*>(AboutBox->FindComponent(QString::fromLatin1(name)));
}

// The box's controls where the stored description puts them, scaled for a
// text height of `textHeight`.
void expectLayout(int textHeight) {
    EXPECT_EQ(QSize(AboutBox->ClientWidth(), AboutBox->ClientHeight()),
              QSize(scale(298, textHeight), scale(213, textHeight)));
    for (const Stored& s : kComponents) {
        const TControl* c = control(s.name);
        ASSERT_NE(c, nullptr) << s.name;
        const QRect want = scaled(s.bounds, textHeight);
        const QRect got = c->Widget()->geometry();
        EXPECT_EQ(got.topLeft(), want.topLeft()) << s.name;
        if (s.width) {
            EXPECT_EQ(got.width(), want.width()) << s.name;
        }
        if (s.height) {
            EXPECT_EQ(got.height(), want.height()) << s.name;
        }
    }
}

// The program's two forms made by the application object as at start-up, the
// main window shown and active; a box nobody scripted fails the test.
class About : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<TApplication>(QStringLiteral("vorlane32"));
        app->CreateForm(Form1);
        app->CreateForm(AboutBox);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    }
    void TearDown() override {
        if (app)
            app->Finish();
        app.reset();
        EXPECT_EQ(AboutBox, nullptr);
        EXPECT_EQ(dialogs.pendingBoxes(), 0);
    }

    // Chooses the about command and runs `whileUp` once the box is up and
    // active; returns the box's modal result when the showing has ended.
    int showAbout(const std::function<void()>& whileUp) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            EXPECT_TRUE(QTest::qWaitForWindowActive(AboutBox->Widget()));
            EXPECT_TRUE(AboutBox->Modal());
            whileUp();
            if (AboutBox->Modal() && AboutBox->ModalResult() == mrNone && !app->Terminated()) {
                ADD_FAILURE() << "the box is still up";
                AboutBox->SetModalResult(-1);
            }
        });
        Form1->AboutTNumoraTable1->Click();
        EXPECT_TRUE(ran) << "the box was not shown";
        return AboutBox->ModalResult();
    }

    static QWidget* focus() { return QApplication::focusWidget(); }
    static QWidget* box() { return AboutBox->Widget(); }

    ScriptedDialogs dialogs;
    std::unique_ptr<TApplication> app;
};

TEST_F(About, IsBuiltHiddenAtStartUpAsStored) {
    EXPECT_EQ(AboutBox->Owner(), app.get());
    EXPECT_EQ(app->MainForm(), Form1);
    EXPECT_FALSE(AboutBox->Visible());
    EXPECT_EQ(AboutBox->Name(), QStringLiteral("AboutBox"));

    // The seven components, owned by the box in declared order.
    ASSERT_EQ(AboutBox->ComponentCount(), int(std::size(kComponents)));
    for (int i = 0; i < AboutBox->ComponentCount(); ++i) {
        const TComponent* c = AboutBox->Components(i);
        EXPECT_EQ(c->Name(), QString::fromLatin1(kComponents[i].name));
        EXPECT_STREQ(c->ClassName(), kComponents[i].className);
        const auto* parent = static_cast<const TControl*>(c)->Parent();
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->Name(), QString::fromLatin1(kComponents[i].parent));
    }
    EXPECT_EQ(AboutBox->Components(0), AboutBox->Panel1);
    EXPECT_EQ(AboutBox->Components(6), AboutBox->OKButton);

    // The frame: a fixed dialog with the close command only.
    EXPECT_EQ(box()->windowTitle(), QStringLiteral("About TNumoraTable..."));
    EXPECT_EQ(AboutBox->BorderStyle(), TFormBorderStyle::bsDialog);
    const Qt::WindowFlags flags = box()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(box()->minimumSize(), box()->maximumSize());
    EXPECT_EQ(AboutBox->Menu(), nullptr);
    EXPECT_EQ(QPoint(AboutBox->Left(), AboutBox->Top()), QPoint(311, 223));
    EXPECT_EQ(AboutBox->Position(), TPosition::poScreenCenter);
    EXPECT_EQ(AboutBox->PixelsPerInch(), 96);
    EXPECT_EQ(AboutBox->TextHeight(), 13);
    EXPECT_EQ(AboutBox->Font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(FontHeight(AboutBox->Font()), -11);

    // Laid out as stored, or scaled when this screen's text height is not 13.
    const QFont font = AboutBox->Font();
    const int textHeight = TForm::TextHeightOf(font);
    expectLayout(textHeight);

    EXPECT_EQ(AboutBox->Panel1->BevelOuter(), TBevelCut::bvLowered);
    EXPECT_EQ(AboutBox->Panel1->BevelInner(), TBevelCut::bvRaised);
    EXPECT_EQ(AboutBox->Panel1->BevelWidth(), 1);
    EXPECT_TRUE(AboutBox->Panel1->Caption().isEmpty());

    // The labels in the box's font, each line of them inside the panel;
    // the contact line wrapped to two lines at its width.
    const QFontMetrics metrics(font);
    EXPECT_EQ(AboutBox->ProductName->Caption(), QStringLiteral("TNumoraTable Manager"));
    EXPECT_EQ(AboutBox->Version->Caption(), QStringLiteral("version 0.5.2"));
    EXPECT_TRUE(AboutBox->Copyright->Caption().startsWith(QStringLiteral("Copyright")));
    EXPECT_TRUE(AboutBox->Comments->Caption().contains(QLatin1Char('@')));
    const QRect inside = AboutBox->Panel1->CaptionRect();
    for (TLabel* label : {AboutBox->ProductName, AboutBox->Version, AboutBox->Copyright}) {
        EXPECT_TRUE(label->AutoSize());
        EXPECT_FALSE(label->WordWrap());
        EXPECT_EQ(label->Font(), font);
        EXPECT_EQ(label->Height(), metrics.height()) << label->Name().toStdString();
        EXPECT_LE(label->Left() + label->Width(), inside.right()) << label->Name().toStdString();
    }
    // No label of either window takes its text as markup.
    for (const TForm* form : {static_cast<TForm*>(Form1), static_cast<TForm*>(AboutBox)})
        for (const QLabel* any : form->Widget()->findChildren<QLabel*>())
            EXPECT_EQ(any->textFormat(), Qt::PlainText) << any->text().toStdString();
    TLabel* comments = AboutBox->Comments;
    EXPECT_TRUE(comments->WordWrap());
    EXPECT_EQ(comments->Height(), 2 * metrics.height());
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, comments->Width(), 1000),
                                               Qt::TextWordWrap, comments->Caption());
    EXPECT_LE(wrapped.width(), comments->Width());

    TButton* ok = AboutBox->OKButton;
    EXPECT_EQ(ok->Caption(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->Default());
    EXPECT_EQ(ok->ModalResult(), mrOk);
    EXPECT_EQ(ok->TabOrder(), 1);
    EXPECT_EQ(AboutBox->Panel1->TabOrder(), 0);
    // The button is the one control that takes the focus.
    for (const Stored& s : kComponents)
        EXPECT_EQ(bool(control(s.name)->Widget()->focusPolicy() & Qt::TabFocus),
                  control(s.name) == ok)
            << s.name;
}

TEST_F(About, PictureIsDrawnUnscaledAtTheImagesTopLeft) {
    const QImage& picture = AboutBox->ProgramIcon->Picture();
    EXPECT_EQ(picture.size(), QSize(74, 70));
    EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
    EXPECT_EQ(picture.colorCount(), 16);
    // A pencil writing on a ruled sheet on a grey ground: each part's colour.
    QList<QRgb> used;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!used.contains(picture.pixel(x, y)))
                used << picture.pixel(x, y);
    for (QRgb colour : {qRgb(255, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)})
        EXPECT_TRUE(used.contains(colour)) << std::hex << colour;
    EXPECT_EQ(qRed(picture.pixel(0, 0)), qGreen(picture.pixel(0, 0)));
    EXPECT_EQ(qGreen(picture.pixel(0, 0)), qBlue(picture.pixel(0, 0)));

    // On screen: the bitmap's own pixels from the image's corner, the
    // panel's face in the strips to its right and below.
    const QImage panel = AboutBox->Panel1->Widget()->grab().toImage();
    const QPoint at = AboutBox->ProgramIcon->Widget()->pos();
    const QRgb face = panel.pixel(AboutBox->Panel1->Width() - 4, AboutBox->Panel1->Height() - 4);
    for (const QPoint p : {QPoint(0, 0), QPoint(73, 0), QPoint(0, 69), QPoint(73, 69),
                           QPoint(30, 40), QPoint(50, 20)})
        EXPECT_EQ(panel.pixel(at + p), picture.pixel(p)) << p.x() << "," << p.y();
    const QSize area = AboutBox->ProgramIcon->Widget()->size();
    EXPECT_EQ(panel.pixel(at + QPoint(area.width() - 1, 10)), face);
    EXPECT_EQ(panel.pixel(at + QPoint(10, area.height() - 1)), face);
}

struct Ending {
    const char* name;
    std::function<void()> act;
    int result;
};

TEST_F(About, EachWayOfClosingEndsItWithItsResult) {
    const Ending endings[] = {
        {"Enter", [] { QTest::keyClick(focus(), Qt::Key_Return); }, mrOk},
        {"keypad Enter", [] { QTest::keyClick(focus(), Qt::Key_Enter, Qt::KeypadModifier); }, mrOk},
        {"Space on OK", [] { QTest::keyClick(focus(), Qt::Key_Space); }, mrOk},
        {"click on OK", [] { QTest::mouseClick(AboutBox->OKButton->Widget(), Qt::LeftButton); },
         mrOk},
        // The window manager's close: the close box, the system menu, Alt+F4.
        {"close command", [] { box()->windowHandle()->close(); }, mrCancel},
    };
    QLineEdit* edit = Form1->EditDBName->LineEdit();
    ASSERT_EQ(focus(), edit);
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        const int result = showAbout([&] {
            EXPECT_EQ(QApplication::activeWindow(), box());
            EXPECT_EQ(focus(), AboutBox->OKButton->Widget());
            EXPECT_FALSE(Form1->Widget()->isEnabled());
            e.act();
        });
        EXPECT_EQ(result, e.result);
        EXPECT_FALSE(AboutBox->Visible());
        EXPECT_FALSE(AboutBox->Modal());
        EXPECT_FALSE(app->Terminated());
        // The main window takes over again where it was.
        EXPECT_TRUE(Form1->Widget()->isEnabled());
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
        EXPECT_EQ(QApplication::activeWindow(), Form1->Widget());
        EXPECT_EQ(focus(), edit);
    }
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(About, EscapeAndModifiedEnterLeaveItOpen) {
    const int result = showAbout([&] {
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
        } keys[] = {{Qt::Key_Escape, Qt::NoModifier},      {Qt::Key_Return, Qt::ShiftModifier},
                    {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_Return, Qt::AltModifier},
                    {Qt::Key_Tab, Qt::NoModifier},         {Qt::Key_Backtab, Qt::ShiftModifier}};
        for (const auto& k : keys) {
            QTest::keyClick(focus(), k.key, k.mods);
            QCoreApplication::processEvents();
            EXPECT_TRUE(AboutBox->Visible()) << k.key << " " << k.mods;
            EXPECT_EQ(AboutBox->ModalResult(), mrNone) << k.key << " " << k.mods;
            // Tab finds no other control to go to.
            EXPECT_EQ(focus(), AboutBox->OKButton->Widget()) << k.key << " " << k.mods;
        }
        QTest::keyClick(focus(), Qt::Key_Return);
    });
    EXPECT_EQ(result, mrOk);
}

TEST_F(About, MainWindowTakesNoInputWhileItIsUp) {
    QLineEdit* edit = Form1->EditDBName->LineEdit();
    showAbout([&] {
        EXPECT_FALSE(Form1->MenuBar()->isEnabled());
        QTest::keyClicks(edit, QStringLiteral("xyz"));
        QTest::mouseClick(Form1->SpeedButton1->Widget(), Qt::LeftButton);
        QTest::mouseClick(Form1->DBGrid1->Widget(), Qt::LeftButton);
        EXPECT_EQ(edit->text(), QStringLiteral("dorirevera"));
        EXPECT_FALSE(Form1->Table1->Active());
        EXPECT_TRUE(AboutBox->Visible());
        QTest::keyClick(focus(), Qt::Key_Return);
    });
    // Afterwards it does again.
    ASSERT_EQ(focus(), edit);
    edit->setCursorPosition(edit->text().size());
    QTest::keyClicks(focus(), QStringLiteral("2"));
    EXPECT_EQ(edit->text(), QStringLiteral("dorirevera2"));
    EXPECT_TRUE(dialogs.boxes().empty());
}

// The window manager's close of the main window (its close box, Alt+F4) is
// refused while the box is up, as every other input is.
TEST_F(About, MainWindowCannotBeClosedWhileItIsUp) {
    QWidget* main = Form1->Widget();
    const int result = showAbout([&] {
        expectCloseRefused(app.get());
        EXPECT_TRUE(AboutBox->Visible());
        EXPECT_EQ(AboutBox->ModalResult(), mrNone);
        QTest::keyClick(focus(), Qt::Key_Return);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(app->Terminated());
    EXPECT_TRUE(Form1->Visible());

    // Once it is gone, the same close ends the program.
    main->close();
    EXPECT_TRUE(app->Terminated());
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(About, ShownAgainIsTheSameBoxWhereTheUserLeftIt) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TAboutBox* const first = AboutBox;
    TLabel* const version = AboutBox->Version;
    QRect frame;
    const QPoint dragged(37, 41);
    showAbout([&] {
        // Centred the first time, the outer size counted.
        frame = box()->frameGeometry();
        EXPECT_EQ(frame.topLeft(), QPoint(std::max(0, (screen.width() - frame.width()) / 2),
                                          std::max(0, (screen.height() - frame.height()) / 2)));
        EXPECT_NE(frame.topLeft(), QPoint(311, 223));
        // Dragged by its title bar.
        box()->move(dragged);
        QCoreApplication::processEvents();
        QTest::keyClick(focus(), Qt::Key_Return);
    });
    EXPECT_EQ(AboutBox->Position(), TPosition::poDesigned);
    EXPECT_EQ(QPoint(AboutBox->Left(), AboutBox->Top()), dragged);

    const int result = showAbout([&] {
        EXPECT_EQ(box()->frameGeometry(), QRect(dragged, frame.size()));
        box()->windowHandle()->close();
    });
    EXPECT_EQ(result, mrCancel);
    // The same instance, nothing in it changed.
    EXPECT_EQ(AboutBox, first);
    EXPECT_EQ(AboutBox->Version, version);
    EXPECT_EQ(version->Caption(), QStringLiteral("version 0.5.2"));
    expectLayout(TForm::TextHeightOf(AboutBox->Font()));
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(About, TerminatingTheApplicationEndsItWithCancel) {
    int result = -1;
    QTimer::singleShot(0, [&] { result = showAbout([&] { app->Terminate(); }); });
    app->Run();
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(AboutBox->Visible());
    EXPECT_TRUE(Form1->Widget()->isEnabled());
}

TEST_F(About, ShowingAVisibleOrDisabledBoxModallyIsRefused) {
    const struct {
        const char* name;
        std::function<void()> make, undo;
    } cases[] = {
        {"visible", [] { AboutBox->Show(); }, [] { AboutBox->Hide(); }},
        {"disabled", [] { AboutBox->SetEnabled(false); }, [] { AboutBox->SetEnabled(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const bool wasVisible = AboutBox->Visible();
        try {
            AboutBox->ShowModal();
            ADD_FAILURE() << "shown modally";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), kRefused);
        }
        // From the menu, the default error display shows it.
        dialogs.answerBox(IDOK);
        Form1->AboutTNumoraTable1->Click();
        ASSERT_FALSE(dialogs.boxes().empty());
        EXPECT_EQ(dialogs.boxes().back().text, kRefused + QLatin1Char('.'));
        EXPECT_FALSE(AboutBox->Modal());
        EXPECT_EQ(AboutBox->Visible(), wasVisible);
        EXPECT_TRUE(Form1->Widget()->isEnabled());
        c.undo();
    }
}

// Makes "MS Sans Serif" a face whose text height at the box's font size is
// not 13, as a screen with other fonts would; returns that face, or empty.
QString substituteFaceOfAnotherTextHeight() {
    const QString name = QStringLiteral("MS Sans Serif");
    for (const QString& family : QFontDatabase::families()) {
        QFont::insertSubstitution(name, family);
        const int height = TForm::TextHeightOf(MakeFont(name, -11));
        if (height > 13 && height < 26)
            return family;
        QFont::removeSubstitutions(name);
    }
    return QString();
}

// The box on a screen where "MS Sans Serif" is a face of another height.
class AboutOnAnotherScreen : public About {
protected:
    void SetUp() override {
        face = substituteFaceOfAnotherTextHeight();
        if (face.isEmpty())
            GTEST_SKIP() << "no installed face measures other than 13 pixels";
        About::SetUp();
    }
    void TearDown() override {
        About::TearDown();
        QFont::removeSubstitutions(QStringLiteral("MS Sans Serif"));
    }
    QString face;
};

TEST_F(AboutOnAnotherScreen, WholeLayoutIsScaledByTheTextHeight) {
    const int textHeight = TForm::TextHeightOf(AboutBox->Font());
    ASSERT_NE(textHeight, 13) << face.toStdString();
    // The font stays as stored; positions, sizes and the client area follow
    // the ratio, and the picture keeps its own size.
    EXPECT_EQ(FontHeight(AboutBox->Font()), -11);
    expectLayout(textHeight);
    EXPECT_EQ(AboutBox->ProgramIcon->Picture().size(), QSize(74, 70));
    const int result = showAbout([&] {
        EXPECT_EQ(AboutBox->ClientWidget()->size(),
                  QSize(scale(298, textHeight), scale(213, textHeight)));
        EXPECT_EQ(AboutBox->OKButton->Widget()->geometry(),
                  scaled(QRect(111, 180, 75, 25), textHeight));
        QTest::keyClick(focus(), Qt::Key_Space);
    });
    EXPECT_EQ(result, mrOk);
}

}  // namespace
