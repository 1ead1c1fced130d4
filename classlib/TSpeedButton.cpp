/*
 * Keeps a QToolButton in step with a glyph strip and a caption. A new strip or image count
 * rebuilds the whole icon in updateIcon, which cuts the images out with GlyphImage; a new caption
 * sets only the text. Clicks by the user and by Click arrive through the same Qt signal and reach
 * OnClick inside Dispatch.
 */
#include "TSpeedButton.h"

#include "Dispatch.h"

#include <QIcon>
#include <QPixmap>
#include <QToolButton>

namespace {
QToolButton* newToolButton() {
    auto* button = new QToolButton;
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(false);
    button->setAutoRaise(false);
    return button;
}
}  // namespace

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner, newToolButton()) {
    // OnClick is tested at each click, so a handler may be set or replaced after construction.
    QObject::connect(button(), &QToolButton::clicked, button(), [this] {
        Dispatch([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

QToolButton* TSpeedButton::button() const {
    return static_cast<QToolButton*>(Widget());
}

void TSpeedButton::Click() {
    if (button())
        button()->click();
}

void TSpeedButton::SetGlyph(const QImage& glyph) {
    m_glyph = glyph;
    updateIcon();
}

void TSpeedButton::SetNumGlyphs(int count) {
    // GlyphImage and updateIcon divide by this count, so it must never be 0.
    m_numGlyphs = std::clamp(count, 1, 4);
    updateIcon();
}

QImage TSpeedButton::GlyphImage(int index) const {
    if (m_glyph.isNull() || index < 0 || index >= m_numGlyphs)
        return QImage();
    // Whole-number division: a strip 50 pixels wide with 3 images gives 16 each, and the last 2
    // columns go unused.
    const int width = m_glyph.width() / m_numGlyphs;
    QImage image = m_glyph.copy(index * width, 0, width, m_glyph.height())
                       .convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = m_glyph.pixel(0, m_glyph.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == transparent)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

void TSpeedButton::updateIcon() {
    if (!button())
        return;
    if (m_glyph.isNull()) {
        button()->setIcon(QIcon());
        return;
    }
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(GlyphImage(0)), QIcon::Normal);
    // Qt draws a pressed button with its normal image, so the clicked and
    // down images have no place; the disabled one replaces Qt's greying.
    if (m_numGlyphs > 1)
        icon.addPixmap(QPixmap::fromImage(GlyphImage(1)), QIcon::Disabled);
    button()->setIcon(icon);
    button()->setIconSize(QSize(m_glyph.width() / m_numGlyphs, m_glyph.height()));
}

void TSpeedButton::captionChanged() {
    if (button())
        button()->setText(Caption());
}
