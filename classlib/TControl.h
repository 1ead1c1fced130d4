#pragma once

#include "TComponent.h"

#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QEvent;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

enum TFontStyle : int { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };

// The sender of an event, as the program's handlers receive it.
using TObject = TComponent;
using TNotifyEvent = std::function<void(TObject* sender)>;

// A font as a stored description gives it. A negative height is the character
// height in pixels without the internal leading, which is what Qt's pixel size
// means; a positive one is the cell height and is taken as about the same.
QFont MakeFont(const QString& name, int height, int styles = 0);
// The stored height of a font made by MakeFont (negative pixels).
int FontHeight(const QFont& font);
// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// A visible component over a Qt widget that it owns. The widget may go first
// (Qt deletes it with its parent widget); the control then only forgets it.
class TControl : public TComponent {
public:
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;

    QWidget* Widget() const { return m_widget; }
    // Where the control's child controls live (the form's client area).
    virtual QWidget* ClientWidget() const { return m_widget; }
    const char* ClassName() const override { return "TControl"; }

    // Puts the control inside another control's client area.
    void SetParent(TControl* parent);
    TControl* Parent() const { return m_parent; }
    const std::vector<TControl*>& Controls() const { return m_children; }

    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left);
    void SetTop(int top);
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);

    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order) { m_tabOrder = order; }

    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    // The font the control draws with: its own, or its parent's while
    // ParentFont holds. Setting a font clears ParentFont.
    QFont Font() const;
    void SetFont(const QFont& font);
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool parentFont);

    virtual bool Visible() const;
    virtual void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);

    // Scales position, size and own font by num/den, and the child controls
    // with them (the form's text-height rule). The far edges are scaled rather
    // than the sizes, so controls that touched still touch and none overlap.
    virtual void ScaleBy(int num, int den);

    // Lays the aligned child controls out in the client area.
    void AlignControls();

protected:
    // Lays the widget out from the stored bounds and the alignment.
    virtual void applyBounds();
    // Records bounds that Qt or the layout already gave the widget.
    void storeBounds(int left, int top, int width, int height);
    virtual void captionChanged() {}
    virtual void fontChanged() {}
    // The form gave the control the focus as its first tab stop.
    virtual void focusedByTab() {}

private:
    friend class TForm;
    void addChild(TControl* child);
    void removeChild(TControl* child);
    void watchClientArea();

    QPointer<QWidget> m_widget;
    TControl* m_parent = nullptr;
    std::vector<TControl*> m_children;
    QObject* m_watcher = nullptr;  // realigns the children when the client area resizes
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    TAlign m_align = TAlign::alNone;
    int m_tabOrder = -1;
    QString m_caption;
    QFont m_font;
    bool m_parentFont = true;
    bool m_visible = true;
};
