#pragma once

#include "TControl.h"

#include <QImage>

class QToolButton;

// A speed button over a QToolButton: never takes the focus, shows its glyph
// left of its caption. The glyph bitmap holds NumGlyphs images side by side
// (up, disabled, clicked, down); the colour of its lower-left pixel is drawn
// transparent.
class TSpeedButton : public TControl {
public:
    explicit TSpeedButton(TComponent* owner);

    const char* ClassName() const override { return "TSpeedButton"; }

    const QImage& Glyph() const { return m_glyph; }
    void SetGlyph(const QImage& glyph);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int count);

    // The image shown in a state (0 up, 1 disabled, 2 clicked, 3 down), with
    // the transparent colour made transparent.
    QImage GlyphImage(int index) const;

    // As a mouse click does.
    void Click();

    TNotifyEvent OnClick;

protected:
    void captionChanged() override;

private:
    QToolButton* button() const;
    void updateIcon();

    QImage m_glyph;
    int m_numGlyphs = 1;
};
