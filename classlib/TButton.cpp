#include "TButton.h"

#include "Dispatch.h"
#include "TForm.h"

#include <QPushButton>

TButton::TButton(TComponent* owner) : TControl(owner, new QPushButton) {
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
