#pragma once

#include "TControl.h"

class QLabel;

// A label over a QLabel. It never takes the focus. With AutoSize it takes the
// size of its caption in its font; with WordWrap as well it keeps its width
// and takes the height of the wrapped caption.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);

    const char* ClassName() const override { return "TLabel"; }

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool wordWrap);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);

    void SetBounds(int left, int top, int width, int height) override;
    void ScaleBy(int num, int den) override;

protected:
    void captionChanged() override;
    void fontChanged() override;

private:
    QLabel* label() const;
    void adjustSize();

    bool m_autoSize = true;
    bool m_wordWrap = false;
    TAlignment m_alignment = TAlignment::taLeftJustify;
    bool m_adjusting = false;
};
