#pragma once

#include "TComponent.h"
#include "TField.h"
#include "engine/Driver.h"
#include "engine/RowStore.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TDataSet;

// What a dataset tells the components that follow it (data source, grid).
enum class TDataEvent {
    ActiveChanged,   // opened or closed: rows and fields are new
    DataSetChanged,  // rows may have changed all over
    RecordChanged,   // values of the current row changed (field: which, or -1)
    RowInserted,     // a new row appeared at `row`
    RowRemoved,      // the row at `row` went away
    Scrolled,        // the current row moved
    StateChanged,
    PropertyChanged,  // DatabaseName or TableName set
};

class TDataLink {
public:
    virtual ~TDataLink() = default;
    virtual void DataEvent(TDataSet* dataSet, TDataEvent event, int row) = 0;
};

// The rows of a dataset are kept in memory: opening reads them all, a post
// writes one row through the engine, which returns it as stored.
class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    const QString& DatabaseName() const { return m_databaseName; }
    // Refused while the dataset is open, with the edition's text.
    void SetDatabaseName(const QString& name);

    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    // Drops an edit or insert without posting it and without BeforePost.
    void Close() { SetActive(false); }
    TDataSetState State() const { return m_state; }

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // Throws EListError "List index out of bounds".
    TField* Fields(int index) const;
    TField* FindField(const QString& name) const;

    // Rows, an inserted row that is not posted yet included.
    int RecordCount() const { return m_rows.size(); }
    // 0-based; -1 when there are no rows.
    int CurrentRow() const { return m_current; }
    // Moves to a row; a row in edit or insert mode is posted first when it
    // was changed and cancelled otherwise (CheckBrowseMode).
    void MoveTo(int row);
    void First() { MoveTo(0); }
    void Last() { MoveTo(RecordCount() - 1); }
    void Next() { MoveTo(m_current + 1); }
    void Prior() { MoveTo(m_current - 1); }
    bool IsEmpty() const { return m_rows.empty(); }
    // The value of row `row`, column `column`, as the grid shows it: the edit
    // buffer for the current row while editing.
    QVariant RowValue(int row, int column) const;
    // The same, with a text cut to its first `maxChars` characters, read
    // without ever holding the whole of a long stored value.
    QVariant RowValue(int row, int column, qsizetype maxChars) const;

    void Edit();
    void Insert();  // a new empty row before the current one
    void Append();  // a new empty row after the last
    // Takes the edit buffer into the database: required fields, then
    // BeforePost, then the write, which returns the row as stored. A failure
    // leaves the row in edit or insert mode with its values.
    void Post();
    void Cancel();
    // Deletes the current row; a row being inserted is only dropped.
    void Delete();
    // Posts a changed row, cancels an unchanged one.
    void CheckBrowseMode();
    // Whether the row being edited or inserted has changes.
    bool Modified() const { return m_modified; }
    // False for a dataset that only reads (a query): Edit, Insert, Append and
    // Delete are refused.
    virtual bool CanModify() const { return true; }

    std::function<void(TDataSet*)> BeforePost;

    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    // Field access for TField.
    QVariant fieldValue(int index) const;
    void setFieldValue(int index, const QVariant& value);

protected:
    // Open the data: fill columns and rows. Throws on failure.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}
    // Writes the buffer; returns the values as stored and the row's new locator.
    virtual engine::TableRow InternalPost(bool inserting, const engine::TableRow& buffer) = 0;
    virtual void InternalDelete(const engine::TableRow& row) = 0;

    void notify(TDataEvent event, int row = -1);
    void checkInactive() const;

    std::vector<engine::ColumnInfo> m_columns;
    engine::RowStore m_rows;

private:
    void setState(TDataSetState state);
    void checkActive() const;
    void checkCanModify() const;
    void beginInsert(int row);
    void dropInsertedRow();
    void clearData();

    QString m_databaseName;
    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<std::unique_ptr<TField>> m_fields;
    int m_current = -1;
    engine::TableRow m_buffer;  // the row being edited or inserted
    bool m_modified = false;
    std::vector<TDataLink*> m_links;
};
