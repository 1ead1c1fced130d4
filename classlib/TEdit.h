#pragma once

#include "TControl.h"

class QLineEdit;

// A one-line edit box over a QLineEdit. With AutoSelect the whole text is
// selected when the box gets the focus by the keyboard or as the form's first
// control.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);

    const char* ClassName() const override { return "TEdit"; }

    // The text, cut to the edition's text limit.
    QString Text() const;
    void SetText(const QString& text);
    bool AutoSelect() const { return m_autoSelect; }
    void SetAutoSelect(bool autoSelect) { m_autoSelect = autoSelect; }

    QLineEdit* LineEdit() const;

protected:
    void focusedByTab() override;

private:
    friend class EditWidget;
    bool m_autoSelect = true;
};
