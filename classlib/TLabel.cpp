/*
 * Wraps a QLabel and keeps the control's bounds fitted to its text. Changes of caption, font,
 * wrapping, scale or bounds all end in adjustSize, which does nothing unless AutoSize is on. It
 * writes the bounds through the base class, with m_adjusting guarding against re-entry.
 */
#include "TLabel.h"

#include <QLabel>

namespace {
QLabel* newLabel() {
    auto* label = new QLabel;
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setContentsMargins(0, 0, 0, 0);
    // Indent and margins are zero so that the size hint covers the text alone.
    label->setIndent(0);
    return label;
}
}  // namespace

TLabel::TLabel(TComponent* owner) : TControl(owner, newLabel()) {}

QLabel* TLabel::label() const {
    return static_cast<QLabel*>(Widget());
}

void TLabel::SetAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    adjustSize();
}

void TLabel::SetWordWrap(bool wordWrap) {
    m_wordWrap = wordWrap;
    if (label())
        label()->setWordWrap(wordWrap);
    adjustSize();
}

void TLabel::SetAlignment(TAlignment alignment) {
    m_alignment = alignment;
    if (!label())
        return;
    Qt::Alignment h = Qt::AlignLeft;
    if (alignment == TAlignment::taRightJustify)
        h = Qt::AlignRight;
    else if (alignment == TAlignment::taCenter)
        h = Qt::AlignHCenter;
    label()->setAlignment(h | Qt::AlignTop);
}

void TLabel::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    // An automatic label overrides the size it is given, but keeps the position and, when
    // wrapping, the width.
    if (!m_adjusting)
        adjustSize();
}

void TLabel::ScaleBy(int num, int den) {
    TControl::ScaleBy(num, den);
    adjustSize();
}

void TLabel::captionChanged() {
    if (label())
        label()->setText(Caption());
    adjustSize();
}

void TLabel::fontChanged() {
    adjustSize();
}

void TLabel::adjustSize() {
    if (!m_autoSize || !label() || m_adjusting)
        return;
    m_adjusting = true;
    if (m_wordWrap) {
        // Asked with a width of at least 1; a height of 0 or less counts as no answer and keeps
        // the present one.
        const int height = label()->heightForWidth(std::max(1, Width()));
        TControl::SetBounds(Left(), Top(), Width(), height > 0 ? height : Height());
    } else {
        const QSize hint = label()->sizeHint();
        TControl::SetBounds(Left(), Top(), hint.width(), hint.height());
    }
    m_adjusting = false;
}
