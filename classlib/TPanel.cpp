/*
 * Paints a bevelled panel with a single-line caption. The outer bevel, the inner bevel and the
 * caption share one rectangle that shrinks as the bevels are drawn, so their order matters. The
 * setters just store a value and request a repaint, and the widget reads everything from its panel
 * when painting.
 */
#include "TPanel.h"

#include <QFrame>
#include <QPainter>

class PanelWidget : public QFrame {
public:
    PanelWidget() {
        setFocusPolicy(Qt::NoFocus);
        // Qt fills the background before paintEvent, which therefore draws only the bevels and the
        // caption.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }
    TPanel* panel = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!panel)
            return;
        QPainter painter(this);
        QRect r = rect();
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        auto bevel = [&](TBevelCut cut) {
            if (cut == TBevelCut::bvNone)
                return;
            // A raised cut has its light edge at the top left; a cut that is neither raised nor
            // bvNone gets the colours swapped.
            const QColor topLeft = cut == TBevelCut::bvRaised ? light : dark;
            const QColor bottomRight = cut == TBevelCut::bvRaised ? dark : light;
            // One ring is drawn per pixel of width, stopping early when a small panel has no room
            // left.
            for (int i = 0; i < panel->m_bevelWidth && r.width() > 1 && r.height() > 1; ++i) {
                painter.setPen(topLeft);
                painter.drawLine(r.topLeft(), r.topRight());
                painter.drawLine(r.topLeft(), r.bottomLeft());
                // Drawn second, so this colour takes the corners shared with the first two lines.
                painter.setPen(bottomRight);
                painter.drawLine(r.bottomLeft(), r.bottomRight());
                painter.drawLine(r.topRight(), r.bottomRight());
                r.adjust(1, 1, -1, -1);
            }
        };
        bevel(panel->m_bevelOuter);
        bevel(panel->m_bevelInner);
        if (panel->Caption().isEmpty())
            return;
        // Trailing spaces count towards the width and so shift right-aligned and centred captions.
        int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextIncludeTrailingSpaces;
        switch (panel->m_alignment) {
            case TAlignment::taLeftJustify:
                flags |= Qt::AlignLeft;
                break;
            case TAlignment::taRightJustify:
                flags |= Qt::AlignRight;
                break;
            case TAlignment::taCenter:
                flags |= Qt::AlignHCenter;
                break;
        }
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r, flags, panel->Caption());
    }
};

namespace {
PanelWidget* newPanelWidget() {
    return new PanelWidget;
}
}  // namespace

TPanel::TPanel(TComponent* owner) : TControl(owner, newPanelWidget()) {
    static_cast<PanelWidget*>(Widget())->panel = this;
}

QRect TPanel::CaptionRect() const {
    // Mirrors the shrinking done while painting: with both bevels on and a width of 1, a panel of
    // 100 by 40 leaves 96 by 36 at (2, 2).
    const int inset = (m_bevelOuter != TBevelCut::bvNone ? m_bevelWidth : 0) +
                      (m_bevelInner != TBevelCut::bvNone ? m_bevelWidth : 0);
    return QRect(0, 0, Width(), Height()).adjusted(inset, inset, -inset, -inset);
}

void TPanel::SetAlignment(TAlignment alignment) {
    m_alignment = alignment;
    if (Widget())
        Widget()->update();
}

void TPanel::SetBevelOuter(TBevelCut cut) {
    m_bevelOuter = cut;
    if (Widget())
        Widget()->update();
}

void TPanel::SetBevelInner(TBevelCut cut) {
    m_bevelInner = cut;
    if (Widget())
        Widget()->update();
}

void TPanel::SetBevelWidth(int width) {
    // The width never falls below 1; a bevel is removed with bvNone instead.
    m_bevelWidth = std::max(1, width);
    if (Widget())
        Widget()->update();
}

void TPanel::captionChanged() {
    if (Widget())
        Widget()->update();
}
