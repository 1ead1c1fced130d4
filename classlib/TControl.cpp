/*
 * Positions Qt widgets from stored bounds and an alignment, and keeps the tree of controls in step
 * with the tree of widgets. The setters store their value first and then call applyBounds, which
 * sets the geometry of an unaligned control directly and hands an aligned one to its parent's
 * AlignControls. That layout also runs when an event filter sees the client area resize, and it
 * records its results through storeBounds, so it does not come back into applyBounds.
 */
#include "TControl.h"

#include <QEvent>
#include <QFontInfo>
#include <algorithm>
#include <cstdlib>

namespace {

// Lays the children of a control out again whenever its client area changes size.
class AlignWatcher : public QObject {
public:
    AlignWatcher(TControl* control, QObject* parent) : QObject(parent), m_control(control) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == m_control->ClientWidget())
            m_control->AlignControls();
        // False lets the client widget still handle the event itself.
        return false;
    }

private:
    TControl* m_control;
};

}  // namespace

QFont MakeFont(const QString& name, int height, int styles) {
    QFont font(name);
    // Qt accepts only pixel sizes above zero, so a height of 0 becomes 1; -13 and 13 both give 13.
    font.setPixelSize(std::max(1, std::abs(height)));
    font.setBold(styles & fsBold);
    font.setItalic(styles & fsItalic);
    font.setUnderline(styles & fsUnderline);
    font.setStrikeOut(styles & fsStrikeOut);
    return font;
}

int FontHeight(const QFont& font) {
    // pixelSize() is -1 for a font sized in points; QFontInfo then gives the pixel size of the
    // font in real use.
    return font.pixelSize() > 0 ? -font.pixelSize() : -QFontInfo(font).pixelSize();
}

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    // The product of two ints fits in 64 bits. Rounding works on magnitudes: for -7 * 1 / 2 half
    // the divisor is 1, (7 + 1) / 2 is 4, and the sign makes it -4.
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude =
        (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), m_widget(widget) {}

TControl::~TControl() {
    // Being a parent is not owning: the children only lose their link here, so their own
    // destructors will not call into a control that is gone.
    for (TControl* child : m_children)
        child->m_parent = nullptr;
    if (m_parent)
        m_parent->removeChild(this);
    if (m_widget)
        delete m_widget.data();
}

void TControl::SetParent(TControl* parent) {
    if (parent == m_parent)
        return;
    if (m_parent)
        m_parent->removeChild(this);
    m_parent = parent;
    if (m_widget) {
        m_widget->setParent(parent ? parent->ClientWidget() : nullptr);
        // Qt hides a widget that changes parent; a control stays as it was,
        // and shows when its parent does.
        if (parent)
            m_widget->setVisible(m_visible);
    }
    if (m_parent)
        m_parent->addChild(this);
    // This has to follow addChild, because an aligned control is placed by a walk over its
    // parent's child list.
    applyBounds();
}

void TControl::addChild(TControl* child) {
    m_children.push_back(child);
    watchClientArea();
}

void TControl::removeChild(TControl* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
}

void TControl::watchClientArea() {
    QWidget* client = ClientWidget();
    // One filter per control is enough, so later children find it in place. As a QObject child of
    // the client widget it is deleted with that widget.
    if (m_watcher || !client)
        return;
    m_watcher = new AlignWatcher(this, client);
    client->installEventFilter(m_watcher);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    applyBounds();
}

void TControl::SetLeft(int left) {
    m_left = left;
    applyBounds();
}

void TControl::SetTop(int top) {
    m_top = top;
    applyBounds();
}

void TControl::storeBounds(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

void TControl::SetAlign(TAlign align) {
    m_align = align;
    applyBounds();
}

void TControl::SetCaption(const QString& caption) {
    if (caption == m_caption)
        return;
    m_caption = caption;
    captionChanged();
}

QFont TControl::Font() const {
    if (!m_parentFont)
        return m_font;
    // Qt has already merged the parent widget's font into this one, so no walk up the controls is
    // needed.
    return m_widget ? m_widget->font() : QFont();
}

void TControl::SetFont(const QFont& font) {
    m_font = font;
    m_parentFont = false;
    if (m_widget)
        m_widget->setFont(font);
    fontChanged();
}

void TControl::SetParentFont(bool parentFont) {
    if (parentFont == m_parentFont)
        return;
    m_parentFont = parentFont;
    // A default QFont sets no attribute, so Qt takes them from the parent widget. m_font stays
    // stored for a switch back.
    if (m_widget)
        m_widget->setFont(parentFont ? QFont() : m_font);
    fontChanged();
}

bool TControl::Visible() const {
    return m_visible;
}

void TControl::SetVisible(bool visible) {
    m_visible = visible;
    // A widget without a parent is a window of its own in Qt, so showing it is put off: m_visible
    // keeps the wish and SetParent applies it.
    if (m_widget && (m_parent || !visible))
        m_widget->setVisible(visible);
    if (m_parent && m_align != TAlign::alNone)
        m_parent->AlignControls();
}

bool TControl::Enabled() const {
    return m_widget && m_widget->isEnabled();
}

void TControl::SetEnabled(bool enabled) {
    if (m_widget)
        m_widget->setEnabled(enabled);
}

void TControl::ScaleBy(int num, int den) {
    if (den <= 0 || num <= 0 || num == den)
        return;
    // At 5/4 a control at 5 with width 5 gets left 6 (from 6.25) and far edge 13 (from 12.5),
    // hence width 7; a neighbour that ended at 5 now ends at 6. The new left waits in a local
    // because the far edge is computed from the old one.
    const int left = MulDiv(m_left, num, den);
    const int top = MulDiv(m_top, num, den);
    m_width = MulDiv(m_left + m_width, num, den) - left;
    m_height = MulDiv(m_top + m_height, num, den) - top;
    m_left = left;
    m_top = top;
    // An inherited font is skipped, since it follows the parent's font, which would otherwise be
    // scaled twice.
    if (!m_parentFont) {
        QFont font = m_font;
        font.setPixelSize(std::max(1, MulDiv(std::abs(FontHeight(m_font)), num, den)));
        SetFont(font);
    }
    for (TControl* child : m_children)
        child->ScaleBy(num, den);
    applyBounds();
}

void TControl::applyBounds() {
    if (m_align != TAlign::alNone && m_parent) {
        m_parent->AlignControls();
        return;
    }
    if (m_widget)
        m_widget->setGeometry(m_left, m_top, m_width, m_height);
}

void TControl::AlignControls() {
    QWidget* client = ClientWidget();
    if (!client)
        return;
    QRect rest = client->rect();
    auto place = [](TControl* c, const QRect& r) {
        c->storeBounds(r.x(), r.y(), r.width(), r.height());
        if (c->m_widget)
            c->m_widget->setGeometry(r);
    };
    // The edges first, in the order the controls were put in, then the rest
    // goes to the client-aligned control.
    for (TAlign pass :
         {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (TControl* c : m_children) {
            // Visible() gives the stored wish rather than what is on screen, so the layout is
            // right before the window is shown.
            if (c->m_align != pass || !c->Visible())
                continue;
            switch (pass) {
                case TAlign::alTop:
                    place(c, QRect(rest.left(), rest.top(), rest.width(), c->m_height));
                    rest.setTop(rest.top() + c->m_height);
                    break;
                case TAlign::alBottom:
                    // QRect's bottom() is the last row inside: in a client area 100 high it is 99,
                    // so a control 20 high goes to 80 and the rest then ends at 79. The right edge
                    // works the same way.
                    place(c, QRect(rest.left(), rest.bottom() + 1 - c->m_height, rest.width(),
                                   c->m_height));
                    rest.setBottom(rest.bottom() - c->m_height);
                    break;
                case TAlign::alLeft:
                    place(c, QRect(rest.left(), rest.top(), c->m_width, rest.height()));
                    rest.setLeft(rest.left() + c->m_width);
                    break;
                case TAlign::alRight:
                    place(c, QRect(rest.right() + 1 - c->m_width, rest.top(), c->m_width,
                                   rest.height()));
                    rest.setRight(rest.right() - c->m_width);
                    break;
                case TAlign::alClient:
                    // Edge controls larger than the client area leave a negative rest, which is
                    // cut to zero here.
                    place(c, QRect(rest.left(), rest.top(), std::max(0, rest.width()),
                                   std::max(0, rest.height())));
                    break;
                case TAlign::alNone:
                    break;
            }
        }
    }
}
