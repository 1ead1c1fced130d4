#pragma once

#include "TControl.h"

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A panel over a QFrame: its bevels, then its caption on one line, aligned
// left, right or centred and centred vertically inside the bevels.
class TPanel : public TControl {
public:
    explicit TPanel(TComponent* owner);

    const char* ClassName() const override { return "TPanel"; }

    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut cut);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int width);

    // The area inside the bevels, where the caption is drawn.
    QRect CaptionRect() const;

protected:
    void captionChanged() override;

private:
    friend class PanelWidget;
    TAlignment m_alignment = TAlignment::taCenter;
    TBevelCut m_bevelOuter = TBevelCut::bvRaised;
    TBevelCut m_bevelInner = TBevelCut::bvNone;
    int m_bevelWidth = 1;
};
