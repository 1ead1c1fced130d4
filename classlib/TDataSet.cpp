/*
 * Holds a dataset's rows in memory and takes it through the inactive, browse, edit and insert
 * states, while the Internal... methods do the storage work. Edits collect in m_buffer and reach
 * m_rows only in Post; an insert also puts a blank placeholder row into m_rows at once. Moving or
 * starting an insert first goes through CheckBrowseMode, which posts a changed row and cancels an
 * untouched one. Linked controls learn of changes through notify.
 */
#include "TDataSet.h"

#include "Edition.h"
#include "Exceptions.h"

#include <algorithm>

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
    // Derived parts are gone: no virtual call here, only our own state.
    if (Active()) {
        clearData();
        m_state = TDataSetState::dsInactive;
        notify(TDataEvent::ActiveChanged);
    }
}

void TDataSet::SetDatabaseName(const QString& name) {
    checkInactive();
    m_databaseName = Edition::current().cutDatabaseName(name);
    notify(TDataEvent::PropertyChanged);
}

void TDataSet::SetActive(bool active) {
    if (active == Active())
        return;
    if (!active) {
        // An edit or insert is dropped as it stands: no post, no BeforePost.
        clearData();
        // Runs with fields, columns and rows already cleared but the state not yet inactive.
        InternalClose();
        m_state = TDataSetState::dsInactive;
        notify(TDataEvent::ActiveChanged);
        return;
    }
    try {
        InternalOpen();
        m_fields.reserve(m_columns.size());
        for (int i = 0; i < int(m_columns.size()); ++i)
            m_fields.push_back(CreateField(this, i, m_columns[i]));
    } catch (...) {
        clearData();
        // InternalClose must cope with an open that got only part of the way. m_state was never
        // changed and no link was told, so the dataset simply stays closed.
        InternalClose();
        throw;
    }
    m_current = m_rows.empty() ? -1 : 0;
    m_state = TDataSetState::dsBrowse;
    notify(TDataEvent::ActiveChanged);
}

// Destroys the fields, so pointers got from Fields() or FindField() must not be used after a
// close. The state and the notification are left to the caller.
void TDataSet::clearData() {
    m_fields.clear();
    m_columns.clear();
    m_rows.clear();
    m_buffer = engine::TableRow();
    m_current = -1;
    m_modified = false;
}

TField* TDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EListError(QStringLiteral("List index out of bounds"));
    return m_fields[index].get();
}

// Ignores case and returns the first match; an unknown name gives nullptr, where Fields() throws
// for a bad index.
TField* TDataSet::FindField(const QString& name) const {
    for (const auto& f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

void TDataSet::MoveTo(int row) {
    checkActive();
    if (m_rows.empty())
        return;
    // A request past either end means the first or last row. If that is already the current row,
    // an open edit goes on undisturbed.
    row = std::clamp(row, 0, RecordCount() - 1);
    if (row == m_current)
        return;
    const bool inserting = m_state == TDataSetState::dsInsert;
    const int insertedAt = m_current;
    const int countBefore = RecordCount();
    // May post, and a failed post throws, so the move is given up and the current row stays. When
    // an untouched new row at 2 of 5 is cancelled, a request for row 4 must become 3 to reach the
    // same record.
    CheckBrowseMode();
    // A cancelled new row went away; the rows after it moved up by one.
    if (inserting && RecordCount() < countBefore && row > insertedAt)
        --row;
    if (m_rows.empty())
        return;
    // The cancel may already have landed on the wanted row: with a blank row appended at 4,
    // MoveTo(3) drops it, row 3 becomes current and no Scrolled is sent.
    row = std::clamp(row, 0, RecordCount() - 1);
    if (row == m_current)
        return;
    m_current = row;
    notify(TDataEvent::Scrolled, m_current);
}

QVariant TDataSet::RowValue(int row, int column) const {
    return RowValue(row, column, -1);
}

// The current row is read from the buffer during an edit or insert, so links see values not yet
// posted. A negative maxChars means whole values; otherwise texts are cut, so 3 turns "Delta" into
// "Del". Positions out of range give an invalid QVariant.
QVariant TDataSet::RowValue(int row, int column, qsizetype maxChars) const {
    if (row < 0 || row >= RecordCount() || column < 0 || column >= int(m_columns.size()))
        return QVariant();
    const bool editing = m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert;
    if (editing && row == m_current) {
        if (column >= int(m_buffer.values.size()))
            return QVariant();
        const QVariant& value = m_buffer.values[column];
        if (maxChars >= 0 && value.typeId() == QMetaType::QString &&
            value.toString().size() > maxChars)
            return value.toString().left(maxChars);
        return value;
    }
    return m_rows.value(row, column, maxChars);
}

void TDataSet::Edit() {
    checkActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    checkCanModify();
    // There is no row to edit, so editing an empty dataset starts an insert.
    if (m_rows.empty()) {
        Insert();
        return;
    }
    // Editing works on a copy, so Cancel only has to drop the buffer. The resize gives every
    // column a slot that setFieldValue can index.
    m_buffer = m_rows.row(m_current);
    m_buffer.values.resize(m_columns.size());
    m_modified = false;
    setState(TDataSetState::dsEdit);
}

void TDataSet::Insert() {
    checkActive();
    checkCanModify();
    CheckBrowseMode();
    // m_current is read after CheckBrowseMode, which may have changed it. The blank row goes in
    // before the current one, or at 0 when there is none.
    beginInsert(m_current < 0 ? 0 : m_current);
}

void TDataSet::Append() {
    checkActive();
    checkCanModify();
    CheckBrowseMode();
    beginInsert(RecordCount());
}

void TDataSet::beginInsert(int row) {
    m_buffer = engine::TableRow();
    m_buffer.values.resize(m_columns.size());
    m_rows.insert(row, m_buffer);
    m_current = row;
    m_modified = false;
    m_state = TDataSetState::dsInsert;
    notify(TDataEvent::RowInserted, row);
    notify(TDataEvent::StateChanged);
}

// The required fields are checked before BeforePost runs, so that handler cannot supply a missing
// value. An exception from the checks, the handler or InternalPost leaves buffer and state as they
// are, so the user can correct the row and post again.
void TDataSet::Post() {
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    const bool inserting = m_state == TDataSetState::dsInsert;
    // A new row's autoincrement value comes from the database.
    for (const auto& f : m_fields) {
        if (!f->Required() || f->DataType() == engine::FieldKind::AutoInc)
            continue;
        if (!m_buffer.values[f->Index()].isValid())
            throw EDatabaseError(
                Format(QStringLiteral("Field '%s' must have a value"), {f->FieldName()}));
    }
    if (BeforePost)
        BeforePost(this);
    // The handler may have cancelled or closed; then there is nothing to post.
    if (m_state != (inserting ? TDataSetState::dsInsert : TDataSetState::dsEdit))
        return;
    engine::TableRow stored = InternalPost(inserting, m_buffer);
    // The row that InternalPost returns replaces the one in m_rows, not the buffer, so values set
    // while storing become visible.
    stored.values.resize(m_columns.size());
    m_rows.replace(m_current, stored);
    m_buffer = engine::TableRow();
    m_modified = false;
    m_state = TDataSetState::dsBrowse;
    // Here -1 stands for the whole row; setFieldValue passes the index of the one changed field.
    notify(TDataEvent::RecordChanged, -1);
    notify(TDataEvent::StateChanged);
}

void TDataSet::Cancel() {
    checkActive();
    if (m_state == TDataSetState::dsInsert) {
        dropInsertedRow();
        m_state = TDataSetState::dsBrowse;
        notify(TDataEvent::StateChanged);
    } else if (m_state == TDataSetState::dsEdit) {
        m_buffer = engine::TableRow();
        m_modified = false;
        m_state = TDataSetState::dsBrowse;
        notify(TDataEvent::RecordChanged, -1);
        notify(TDataEvent::StateChanged);
    }
}

void TDataSet::dropInsertedRow() {
    const int row = m_current;
    m_rows.erase(row);
    m_buffer = engine::TableRow();
    m_modified = false;
    // The index stays, so the following row becomes current. After removing row 2 of 3 rows
    // counted from 0, min(2, 1) picks the new last row.
    m_current = m_rows.empty() ? -1 : std::min(row, RecordCount() - 1);
    notify(TDataEvent::RowRemoved, row);
}

void TDataSet::Delete() {
    checkActive();
    // A new row has not been stored yet, so dropping it is enough and InternalDelete is not
    // called.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    checkCanModify();
    if (m_rows.empty())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // Storage goes first, so if it throws, the row and any open edit remain. It gets the row from
    // m_rows, not the edited buffer, whose changes are then discarded.
    InternalDelete(m_rows.row(m_current));
    const int row = m_current;
    const bool wasEditing = m_state == TDataSetState::dsEdit;
    m_rows.erase(row);
    m_buffer = engine::TableRow();
    m_modified = false;
    m_state = TDataSetState::dsBrowse;
    m_current = m_rows.empty() ? -1 : std::min(row, RecordCount() - 1);
    notify(TDataEvent::RowRemoved, row);
    if (wasEditing)
        notify(TDataEvent::StateChanged);
}

void TDataSet::CheckBrowseMode() {
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    // Only setFieldValue sets m_modified, even when the new value equals the old one.
    if (m_modified)
        Post();
    else
        Cancel();
}

// A link is listed once however often it is added. It must be removed before it is destroyed,
// because notify calls through the bare pointer.
void TDataSet::AddDataLink(TDataLink* link) {
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TDataSet::RemoveDataLink(TDataLink* link) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

QVariant TDataSet::fieldValue(int index) const {
    if (m_current < 0 || index < 0 || index >= int(m_columns.size()))
        return QVariant();
    return RowValue(m_current, index);
}

// Does not start an edit itself: Edit, Insert or Append must come first.
void TDataSet::setFieldValue(int index, const QVariant& value) {
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (index < 0 || index >= int(m_columns.size()))
        throw EListError(QStringLiteral("List index out of bounds"));
    m_buffer.values[index] = value;
    m_modified = true;
    notify(TDataEvent::RecordChanged, index);
}

void TDataSet::notify(TDataEvent event, int row) {
    // A link may add or remove links while it handles the event.
    const std::vector<TDataLink*> links = m_links;
    // Looping over the copy keeps the iterators valid, and the lookup in the live list skips a
    // link that an earlier one removed. A link added meanwhile waits for the next event.
    for (TDataLink* link : links)
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            link->DataEvent(this, event, row);
}

void TDataSet::checkInactive() const {
    if (Active())
        throw EDatabaseError(Edition::current().openDatasetRefusal);
}

void TDataSet::checkActive() const {
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::checkCanModify() const {
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

// Sends nothing when the state stays the same. Post, Cancel and beginInsert set m_state directly
// instead, so that their row event goes out before StateChanged.
void TDataSet::setState(TDataSetState state) {
    if (m_state == state)
        return;
    m_state = state;
    notify(TDataEvent::StateChanged);
}
