#include "TControl.h"

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), m_widget(widget) {}

TControl::~TControl() {
    if (m_widget)
        delete m_widget.data();
}

void TControl::SetParent(TControl* parent) {
    m_parent = parent;
    if (m_widget)
        m_widget->setParent(parent ? parent->Widget() : nullptr);
    applyBounds();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    applyBounds();
}

void TControl::SetAlign(TAlign align) {
    m_align = align;
    applyBounds();
}

void TControl::ScaleBy(int num, int den) {
    if (den == 0 || num == den)
        return;
    m_left = m_left * num / den;
    m_top = m_top * num / den;
    m_width = m_width * num / den;
    m_height = m_height * num / den;
    applyBounds();
}

void TControl::applyBounds() {
    if (m_widget)
        m_widget->setGeometry(m_left, m_top, m_width, m_height);
}
