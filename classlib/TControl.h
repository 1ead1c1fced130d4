#pragma once

#include "TComponent.h"

#include <QPointer>
#include <QWidget>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A visible component over a Qt widget that it owns. The widget may go first
// (Qt deletes it with its parent widget); the control then only forgets it.
class TControl : public TComponent {
public:
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;

    QWidget* Widget() const { return m_widget; }
    const char* ClassName() const override { return "TControl"; }

    // Puts the control inside another control's widget.
    void SetParent(TControl* parent);
    TControl* Parent() const { return m_parent; }

    void SetBounds(int left, int top, int width, int height);
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);

    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order) { m_tabOrder = order; }

    // Scales position, size and own font by num/den (the form's text-height rule).
    virtual void ScaleBy(int num, int den);

protected:
    // Lays the widget out from the stored bounds and the alignment.
    virtual void applyBounds();

private:
    QPointer<QWidget> m_widget;
    TControl* m_parent = nullptr;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    TAlign m_align = TAlign::alNone;
    int m_tabOrder = -1;
};
