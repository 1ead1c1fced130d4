/*
 * Wraps a QLineEdit subclass that knows its TEdit, so selection on keyboard focus follows
 * AutoSelect; the edition's text limit is applied when the text is read, not when it is set.
 */
#include "TEdit.h"

#include "Edition.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <limits>

class EditWidget : public QLineEdit {
public:
    // Lifts QLineEdit's default limit of 32767 characters, which would cut the text before Text()
    // does.
    EditWidget() { setMaxLength(std::numeric_limits<int>::max()); }
    TEdit* edit = nullptr;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                reason == Qt::ShortcutFocusReason;
        // Qt selects on keyboard focus by itself; without AutoSelect the
        // caret stays where it was.
        if (byKeyboard && edit && !edit->m_autoSelect)
            deselect();
    }
};

namespace {
EditWidget* newEditWidget() {
    return new EditWidget;
}
}  // namespace

TEdit::TEdit(TComponent* owner) : TControl(owner, newEditWidget()) {
    // The widget is created before this body runs, so its back pointer starts null and
    // focusInEvent has to check it.
    static_cast<EditWidget*>(Widget())->edit = this;
}

QLineEdit* TEdit::LineEdit() const {
    return static_cast<QLineEdit*>(Widget());
}

QString TEdit::Text() const {
    return LineEdit() ? Edition::current().cutText(LineEdit()->text()) : QString();
}

void TEdit::SetText(const QString& text) {
    if (LineEdit())
        LineEdit()->setText(text);
}

void TEdit::focusedByTab() {
    if (m_autoSelect && LineEdit())
        LineEdit()->selectAll();
}
