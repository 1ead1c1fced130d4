#include "TButton.h"

#include "Dispatch.h"
#include "TForm.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

// Enter belongs to the form, which clicks its Default button only when no
// Shift, Ctrl or Alt is held; a default QPushButton with the focus would click
// itself on any Enter.
class ButtonWidget : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->ignore();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

TButton::TButton(TComponent* owner) : TControl(owner, new ButtonWidget) {
    button()->setAutoDefault(false);
    QObject::connect(button(), &QPushButton::clicked, button(), [this] { clicked(); });
}

QPushButton* TButton::button() const {
    return static_cast<QPushButton*>(Widget());
}

void TButton::SetDefault(bool isDefault) {
    m_default = isDefault;
    if (button())
        button()->setDefault(isDefault);
}

void TButton::Click() {
    if (button())
        button()->click();
}

void TButton::clicked() {
    Dispatch([this] {
        if (m_modalResult != 0) {
            TControl* c = Parent();
            while (c && !dynamic_cast<TForm*>(c))
                c = c->Parent();
            if (c)
                static_cast<TForm*>(c)->SetModalResult(m_modalResult);
        }
        if (OnClick)
            OnClick(this);
    });
}

void TButton::captionChanged() {
    if (button())
        button()->setText(Caption());
}
