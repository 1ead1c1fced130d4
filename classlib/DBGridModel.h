#pragma once

#include "TDataSet.h"

#include <QAbstractTableModel>

// The grid's rows and columns, read straight from the dataset's rows in
// memory: nothing is copied, so a large table costs no more than a small one.
// The vertical header is the indicator column.
class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(QObject* parent = nullptr);

    // The dataset to show, or nullptr for an empty grid; always starts over.
    void reset(TDataSet* dataSet);
    TDataSet* dataSet() const { return m_dataSet; }
    // Follows one event of the shown dataset.
    void dataEvent(TDataEvent event, int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The indicator's marks.
    static QString indicatorText(TDataSetState state);

private:
    void currentMayHaveChanged();
    void rowChanged(int row);

    TDataSet* m_dataSet = nullptr;
    int m_rows = 0;
    int m_columns = 0;
    int m_current = -1;  // the row the indicator marks
};
