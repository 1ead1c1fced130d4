#include "DBGridDelegate.h"

#include "DBGridView.h"

#include <QKeyEvent>

DBGridDelegate::DBGridDelegate(DBGridView* view) : QStyledItemDelegate(view), m_view(view) {}

QWidget* DBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex& index) const {
    return m_view->createCellEditor(parent, index.column());
}

bool DBGridDelegate::eventFilter(QObject* object, QEvent* event) {
    if (!object->isWidgetType())
        return false;
    switch (event->type()) {
        case QEvent::KeyPress:
            return m_view->editorKeyPress(static_cast<QKeyEvent*>(event));
        case QEvent::ShortcutOverride:
            // Keys the grid acts on must arrive as key presses, not as shortcuts.
            if (m_view->isGridKey(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            return false;
        default:
            // Focus changes are the grid's to handle, not the base delegate's.
            return false;
    }
}
