/*
 * Runs a top-level window on a Qt widget whose layout holds an optional menu bar above a client
 * widget for the child controls. Geometry flows two ways: applyBounds pushes the stored bounds to
 * the window, and show, move and resize events come back through frameChanged into the store, with
 * m_applying keeping a push from echoing back. The stored description is scaled to the screen
 * once, before the form is first placed. A close event ends up in Close, which cancels a modal
 * showing, ends the application or hides the window.
 */
#include "TForm.h"

#include "Dispatch.h"
#include "Exceptions.h"
#include "TApplication.h"
#include "TButton.h"
#include "TMainMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <functional>

// The form's window: hands the frame's close and the default button's Enter
// to the form, and tells it where the window manager put the frame.
class FormWidget : public QWidget {
public:
    // Qt leaves this window out when it decides whether the last window has closed; the
    // application ends through Close and Terminate instead.
    FormWidget() : QWidget(nullptr, Qt::Window) { setAttribute(Qt::WA_QuitOnClose, false); }
    TForm* form = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override {
        // The form decides: hide, end the showing or end the application.
        event->ignore();
        // While one of the program's modal boxes is up the other windows
        // take no input, and a close from the window manager is input too.
        const QWidget* modal = QApplication::activeModalWidget();
        if (!isEnabled() || (modal && modal != this))
            return;
        if (form)
            Dispatch([this] { form->Close(); });
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const auto mods =
            event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (enter && mods == Qt::NoModifier && form && form->defaultKey())
            return;
        QWidget::keyPressEvent(event);
    }
    // A show event is passed on unconditionally because this is where the frame can first be
    // measured; moves and resizes count only while visible, so that a hidden window cannot
    // overwrite the designed bounds.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (form)
            form->frameChanged();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        if (form && isVisible())
            form->frameChanged();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (form && isVisible())
            form->frameChanged();
    }
};

namespace {
FormWidget* newFormWidget() {
    return new FormWidget;
}
}  // namespace

TForm::TForm(TComponent* owner) : TControl(owner, newFormWidget()) {
    m_form = static_cast<FormWidget*>(Widget());
    m_form->form = this;
    m_layout = new QVBoxLayout(m_form);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_client = new QWidget(m_form);
    m_layout->addWidget(m_client);
    SetFont(MakeFont(QStringLiteral("MS Sans Serif"), -11));
}

TForm::~TForm() {
    // The window tells this form nothing more; its components go while the
    // window still stands, the last created first.
    if (Widget())
        m_form->form = nullptr;
    DestroyComponents();
    if (m_menu)
        m_menu->m_form = nullptr;
    if (Application)
        Application->forgetForm(this);
}

QWidget* TForm::ClientWidget() const {
    return m_client;
}

void TForm::SetBounds(int left, int top, int width, int height) {
    // From here on the outer size rules, and ClientWidth and ClientHeight read the live widget;
    // the later of SetBounds and SetClientSize decides which size is kept.
    m_clientStored = false;
    TControl::SetBounds(left, top, width, height);
}

void TForm::SetClientSize(int width, int height) {
    m_clientStored = true;
    m_clientWidth = width;
    m_clientHeight = height;
    applyBounds();
}

int TForm::ClientWidth() const {
    return m_clientStored ? m_clientWidth : m_client->width();
}
int TForm::ClientHeight() const {
    return m_clientStored ? m_clientHeight : m_client->height();
}

void TForm::SetMenu(TMainMenu* menu) {
    if (m_menu == menu)
        return;
    if (m_menu)
        m_menu->m_form = nullptr;
    m_menu = menu;
    if (!m_menu) {
        delete m_menuBar;
        m_menuBar = nullptr;
        applyBounds();
        return;
    }
    // A menu serves one form. The other form's SetMenu(nullptr) clears m_menu->m_form, so it has
    // to run before the new link is set.
    if (m_menu->m_form && m_menu->m_form != this)
        m_menu->m_form->SetMenu(nullptr);
    m_menu->m_form = this;
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(m_form);
        // The menu bar keeps the system's menu font, not the form's.
        m_menuBar->setFont(QApplication::font(m_menuBar));
        m_layout->setMenuBar(m_menuBar);
    }
    m_menu->populate(m_menuBar);
    applyBounds();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    m_borderStyle = style;
    Qt::WindowFlags flags = Qt::Window;
    if (style == TFormBorderStyle::bsDialog)
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // setWindowFlags hides the window, so its visibility is read first and restored afterwards.
    const bool visible = m_form->isVisible();
    m_form->setWindowFlags(flags);
    applyBounds();
    if (visible)
        m_form->show();
}

void TForm::captionChanged() {
    m_form->setWindowTitle(Caption());
}

int TForm::TextHeightOf(const QFont& font) {
    return QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("0")).height();
}

void TForm::Loaded() {
    if (m_loaded)
        return;
    m_loaded = true;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int ppi = screen ? qRound(screen->logicalDotsPerInchY()) : m_pixelsPerInch;
    if (m_pixelsPerInch > 0 && ppi != m_pixelsPerInch) {
        QFont font = Font();
        // A font of 11 pixels stored at 96 becomes 11 * 120 / 96 = 13.75 on a 120 ppi screen,
        // before MulDiv makes it whole. The lower bound of 1 is there because Qt refuses a pixel
        // size of 0.
        font.setPixelSize(std::max(1, MulDiv(std::abs(FontHeight(font)), ppi, m_pixelsPerInch)));
        SetFont(font);
    }
    // Measured after the font change, so the ratio covers both the new resolution and any
    // difference in the font itself. With 13 stored and 16 measured, a stored client width of 260
    // becomes 260 * 16 / 13 = 320.
    const int measured = TextHeightOf(Font());
    if (m_textHeight > 0 && measured != m_textHeight) {
        for (TControl* child : Controls())
            child->ScaleBy(measured, m_textHeight);
        if (m_clientStored) {
            m_clientWidth = MulDiv(m_clientWidth, measured, m_textHeight);
            m_clientHeight = MulDiv(m_clientHeight, measured, m_textHeight);
        }
        applyBounds();
    }
    const std::vector<QWidget*> chain = tabChain();
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

namespace {
// A parent's children in their tab order, creation order where none is set.
std::vector<TControl*> childrenInTabOrder(const TControl* parent) {
    std::vector<TControl*> children = parent->Controls();
    std::stable_sort(children.begin(), children.end(), [](TControl* a, TControl* b) {
        // An unset order is negative and sorts last; the stable sort keeps equal orders as
        // created. Controls A, B and C with orders -1, 1 and 0 come out as C, B, A.
        const int ta = a->TabOrder() < 0 ? INT_MAX : a->TabOrder();
        const int tb = b->TabOrder() < 0 ? INT_MAX : b->TabOrder();
        return ta < tb;
    });
    return children;
}
}  // namespace

// Every control that takes the focus by Tab, depth first, each parent's
// children in their tab order (creation order where none is set).
std::vector<QWidget*> TForm::tabChain() const {
    std::vector<QWidget*> chain;
    std::function<void(const TControl*)> walk = [&](const TControl* parent) {
        for (TControl* child : childrenInTabOrder(parent)) {
            QWidget* w = child->Widget();
            if (w && (w->focusPolicy() & Qt::TabFocus))
                chain.push_back(w);
            walk(child);
        }
    };
    walk(this);
    return chain;
}

void TForm::focusFirstControl() {
    std::function<TControl*(const TControl*)> first = [&](const TControl* parent) -> TControl* {
        for (TControl* child : childrenInTabOrder(parent)) {
            QWidget* w = child->Widget();
            if (!w || !child->Visible() || !w->isEnabled())
                continue;
            if (w->focusPolicy() & Qt::TabFocus)
                return child;
            if (TControl* inner = first(child))
                return inner;
        }
        return nullptr;
    };
    if (TControl* control = first(this)) {
        control->Widget()->setFocus(Qt::TabFocusReason);
        control->focusedByTab();
    }
}

bool TForm::defaultKey() {
    std::function<TButton*(const TControl*)> find = [&](const TControl* parent) -> TButton* {
        // Searched depth first in the order of Controls(), not by tab order; a hidden or disabled
        // default button is passed over.
        for (TControl* child : parent->Controls()) {
            if (auto* button = dynamic_cast<TButton*>(child);
                button && button->Default() && button->Visible() && button->Enabled())
                return button;
            if (TButton* inner = find(child))
                return inner;
        }
        return nullptr;
    };
    TButton* button = find(this);
    if (button)
        button->Click();
    return button != nullptr;
}

QMargins TForm::frameMargins() const {
    const QRect frame = m_form->frameGeometry();
    const QRect inner = m_form->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

int TForm::menuBarHeight() const {
    // The size hint is valid before the layout has run, when height() is not yet.
    return m_menuBar ? m_menuBar->sizeHint().height() : 0;
}

void TForm::applyBounds() {
    if (!m_form)
        return;
    const int left = Left(), top = Top();
    QSize size;
    if (m_clientStored) {
        // The layout takes the menu bar's height out of the window, so it is added here: a client
        // height of 300 with a 22 pixel bar needs 322.
        size = QSize(m_clientWidth, m_clientHeight + menuBarHeight());
    } else {
        // The stored outer size includes the frame, which resize() does not: 400 x 300 with
        // margins of 4 at the sides and bottom and 30 at the top leaves 392 x 266.
        size = QSize(Width() - m_margins.left() - m_margins.right(),
                     Height() - m_margins.top() - m_margins.bottom());
    }
    size = size.expandedTo(QSize(1, 1));
    // Resizing and moving can deliver events at once; without the flag frameChanged would store
    // the new size with the old place.
    m_applying = true;
    if (m_borderStyle == TFormBorderStyle::bsDialog) {
        m_form->setFixedSize(size);
    } else {
        // setFixedSize leaves equal minimum and maximum sizes behind; they are lifted, or resize()
        // would be held to them after a change from bsDialog.
        m_form->setMinimumSize(0, 0);
        m_form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_form->resize(size);
    }
    // For a window, move() places the frame.
    m_form->move(left, top);
    m_applying = false;
}

void TForm::frameChanged() {
    if (m_applying)
        return;
    const QMargins margins = frameMargins();
    if (margins != m_margins) {
        // The frame is known now: keep the stored outer size and place.
        m_margins = margins;
        if (m_centerPending)
            centerOnScreen();
        applyBounds();
        // Nothing is stored from this event: its rectangle was made with the old margins and would
        // replace the designed size.
        return;
    }
    const QRect frame = m_form->frameGeometry();
    storeBounds(frame.x(), frame.y(), frame.width(), frame.height());
    if (m_clientStored) {
        m_clientWidth = m_client->width();
        m_clientHeight = m_client->height();
    }
}

void TForm::centerOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize inner = m_clientStored ? QSize(m_clientWidth, m_clientHeight + menuBarHeight())
                                       : QSize(Width() - m_margins.left() - m_margins.right(),
                                               Height() - m_margins.top() - m_margins.bottom());
    const int outerWidth = inner.width() + m_margins.left() + m_margins.right();
    const int outerHeight = inner.height() + m_margins.top() + m_margins.bottom();
    const QRect area = screen->geometry();
    // An outer size of 400 x 300 on a 1920 x 1080 screen goes to (760, 390); a form larger than
    // the screen starts at 0 so that its title bar stays reachable. The result is only stored; the
    // caller applies it.
    const int left = std::max(0, (area.width() - outerWidth) / 2);
    const int top = std::max(0, (area.height() - outerHeight) / 2);
    storeBounds(left, top, outerWidth, outerHeight);
}

void TForm::placeOnFirstShowing() {
    if (m_shownBefore)
        return;
    m_shownBefore = true;
    if (m_position == TPosition::poScreenCenter) {
        // Centred once; every later showing finds the form where it was left.
        m_centerPending = true;
        m_position = TPosition::poDesigned;
        // The frame may not be known yet, so this place is provisional; m_centerPending lets
        // frameChanged centre again with the real margins.
        centerOnScreen();
    }
    applyBounds();
}

bool TForm::Visible() const {
    return m_form && m_form->isVisible();
}

void TForm::SetVisible(bool visible) {
    if (visible)
        Show();
    else
        Hide();
}

void TForm::Show() {
    Loaded();
    placeOnFirstShowing();
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
    // A window the platform still has as its focus window sends no new
    // activation; the widgets must learn that it is active all the same.
    if (QGuiApplication::focusWindow() == m_form->windowHandle() &&
        QApplication::activeWindow() != m_form)
        QApplication::setActiveWindow(m_form);
    m_centerPending = false;
    if (!m_form->focusWidget())
        focusFirstControl();
}

void TForm::Hide() {
    if (m_form)
        m_form->hide();
}

void TForm::Close() {
    if (m_modal) {
        // Only the result is set; ShowModal hides the form once its loop has returned. Being
        // tested first, this also holds for a main form shown modally.
        SetModalResult(mrCancel);
        return;
    }
    // No close-query or close handler can refuse or change the close.
    if (Application && Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

void TForm::SetModalResult(int result) {
    m_modalResult = result;
    if (result != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

int TForm::ShowModal() {
    if (Visible() || !m_form->isEnabled() || m_modal)
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    WindowDisabler others(m_form);
    QEventLoop loop;
    // Cleans up on a normal return and on an exception alike. Declared after the loop, it is
    // destroyed first, so m_modalLoop does not outlive the loop it points at.
    struct Showing {
        TForm* form;
        ~Showing() {
            if (Application)
                Application->modalLoopEnded(form->m_modalLoop);
            form->m_modalLoop = nullptr;
            form->m_modal = false;
        }
    } showing{this};
    m_modal = true;
    m_modalLoop = &loop;
    if (Application)
        Application->modalLoopStarted(&loop);
    m_modalResult = mrNone;
    // Without a focus widget left over, Show starts each modal showing at the first control.
    if (m_form->focusWidget())
        m_form->focusWidget()->clearFocus();
    Show();
    // quit() has no effect on a loop that is not running, so a result set during Show() is caught
    // by this test. The loop may also be quit without a result; it is then entered again unless
    // the application has terminated.
    while (m_modalResult == mrNone) {
        if (Application && Application->Terminated()) {
            m_modalResult = mrCancel;
            break;
        }
        loop.exec();
    }
    // The window active before comes back only when this one still had the
    // activation, not when the user had gone to another window.
    others.setRestoreActive(m_form->isActiveWindow() || !QApplication::activeWindow());
    Hide();
    return m_modalResult;
}
