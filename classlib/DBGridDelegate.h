#pragma once

#include <QStyledItemDelegate>

class DBGridView;

// Draws the cells as usual but leaves the editor to the grid: the grid fills
// it, takes its text into the row itself (so that a refused text can be shown
// and kept), and hears every key before the editor does.
class DBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DBGridDelegate(DBGridView* view);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    DBGridView* m_view;
};
