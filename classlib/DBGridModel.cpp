/*
 * Feeds a Qt table view from an open dataset. Row and column counts are cached and change only
 * between Qt's begin and end calls, while values, titles and marks are read from the dataset when
 * the view asks. dataEvent turns a dataset event into the matching model signals and falls back to
 * a full reset when the counts do not agree. It then compares the remembered current row with the
 * dataset's, so that the indicator is repainted where it was and where it is now.
 */
#include "DBGridModel.h"

#include "TField.h"

DBGridModel::DBGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// A null dataset gives no rows, no columns and no marked row.
void DBGridModel::reset(TDataSet* dataSet) {
    beginResetModel();
    m_dataSet = dataSet;
    m_rows = dataSet ? dataSet->RecordCount() : 0;
    m_columns = dataSet ? dataSet->FieldCount() : 0;
    m_current = dataSet ? dataSet->CurrentRow() : -1;
    endResetModel();
}

void DBGridModel::dataEvent(TDataEvent event, int row) {
    if (!m_dataSet)
        return;
    switch (event) {
        case TDataEvent::RowInserted:
            // The dataset has already changed when the event arrives: with 5 cached rows it must
            // now hold 6, and row may be 5 (added at the end) but not 6. If this does not fit,
            // only a reset brings both together again.
            if (row < 0 || row > m_rows || m_dataSet->RecordCount() != m_rows + 1) {
                reset(m_dataSet);
                return;
            }
            // Qt wants this call while rowCount still gives the old number, so m_rows follows
            // after it.
            beginInsertRows(QModelIndex(), row, row);
            m_rows = m_dataSet->RecordCount();
            // The rows below moved down: the mark moves with the row it marks.
            if (m_current >= row)
                ++m_current;
            endInsertRows();
            break;
        case TDataEvent::RowRemoved:
            if (row < 0 || row >= m_rows || m_dataSet->RecordCount() != m_rows - 1) {
                reset(m_dataSet);
                return;
            }
            beginRemoveRows(QModelIndex(), row, row);
            m_rows = m_dataSet->RecordCount();
            // With the mark on row 4, removing row 2 puts it on 3. If the marked row itself goes,
            // -1 makes currentMayHaveChanged repaint the row that takes its number.
            if (m_current > row)
                --m_current;
            else if (m_current == row)
                m_current = -1;
            endRemoveRows();
            break;
        case TDataEvent::RecordChanged:
        case TDataEvent::StateChanged:
            rowChanged(m_dataSet->CurrentRow());
            break;
        case TDataEvent::DataSetChanged:
            reset(m_dataSet);
            return;
        case TDataEvent::ActiveChanged:
        case TDataEvent::Scrolled:
        case TDataEvent::PropertyChanged:
            break;
    }
    currentMayHaveChanged();
}

void DBGridModel::currentMayHaveChanged() {
    const int now = m_dataSet ? m_dataSet->CurrentRow() : -1;
    if (now == m_current)
        return;
    const int before = m_current;
    m_current = now;
    // The old row loses only its mark, so its cells need no repaint.
    if (before >= 0 && before < m_rows)
        emit headerDataChanged(Qt::Vertical, before, before);
    rowChanged(now);
}

void DBGridModel::rowChanged(int row) {
    if (row < 0 || row >= m_rows)
        return;
    emit headerDataChanged(Qt::Vertical, row, row);
    if (m_columns > 0)
        emit dataChanged(index(row, 0), index(row, m_columns - 1));
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

namespace {
bool isNumeric(engine::FieldKind kind) {
    using engine::FieldKind;
    switch (kind) {
        case FieldKind::Smallint:
        case FieldKind::Integer:
        case FieldKind::Word:
        case FieldKind::LargeInt:
        case FieldKind::AutoInc:
        case FieldKind::Float:
        case FieldKind::Currency:
        case FieldKind::BCD:
            return true;
        default:
            return false;
    }
}
}  // namespace

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    // Tested against the dataset's own counts, not the cached ones, so an index beyond its present
    // rows gives no value.
    if (!m_dataSet || !index.isValid() || index.row() >= m_dataSet->RecordCount() ||
        index.column() >= m_dataSet->FieldCount())
        return QVariant();
    const TField* field = m_dataSet->Fields(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // What the delegate paints and measures: never more than a cell can show.
            // One character past what it shows, so it still knows a text was cut.
            return field->ShownText(
                m_dataSet->RowValue(index.row(), index.column(), field->ShownLength() + 1));
        case Qt::TextAlignmentRole:
            return isNumeric(field->DataType()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return QVariant();
    }
}

QString DBGridModel::indicatorText(TDataSetState state) {
    switch (state) {
        case TDataSetState::dsEdit:
            return QStringLiteral("I");
        case TDataSetState::dsInsert:
            return QStringLiteral("*");
        default:
            return QStringLiteral("\u25B6");
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!m_dataSet)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_dataSet->FieldCount())
            return m_dataSet->Fields(section)->FieldName();
        return QVariant();
    }
    // The mark follows the dataset's live position; m_current only tells which headers to repaint.
    if (role == Qt::DisplayRole)
        return section == m_dataSet->CurrentRow() ? indicatorText(m_dataSet->State()) : QString();
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignCenter);
    return QVariant();
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Qt opens no editor on a cell without the editable flag. Whether the user may edit is decided
    // by DBGridView::editingAllowed.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}
