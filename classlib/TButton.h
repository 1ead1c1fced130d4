#pragma once

#include "TControl.h"

class QPushButton;

// A push button over a QPushButton. A click sets the modal result of the
// button's form to the button's ModalResult, then runs OnClick. Enter without
// Shift, Ctrl or Alt anywhere in the form clicks its Default button.
class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);

    const char* ClassName() const override { return "TButton"; }

    bool Default() const { return m_default; }
    void SetDefault(bool isDefault);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }

    // As a mouse click does.
    void Click();

    TNotifyEvent OnClick;

protected:
    void captionChanged() override;

private:
    QPushButton* button() const;
    void clicked();

    bool m_default = false;
    int m_modalResult = 0;
};
