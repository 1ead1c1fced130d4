/*
 * Shows a dataset as a grid in which the current cell is the dataset's current row plus the grid's
 * own column, m_column. Keys and clicks do not move the selection themselves: they put pending
 * editor text into the row, close the editor, move the dataset or m_column, and let syncCurrent
 * bring the selection after it. A text that is refused stops the move and stays in the editor.
 * Changes made elsewhere arrive through dataEvent, which updates the model before the selection.
 * Calls that change the dataset go through Dispatch, whose false result counts as failure.
 */
#include "DBGridView.h"

#include "DBGridDelegate.h"
#include "DBGridModel.h"
#include "Dialogs.h"
#include "Dispatch.h"
#include "TDataSource.h"
#include "TField.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QValidator>
#include <algorithm>
#include <limits>

namespace {

// Refuses every text that holds a character the field does not take.
class CharValidator : public QValidator {
public:
    CharValidator(std::function<bool(QChar)> accepts, QObject* parent)
        : QValidator(parent), m_accepts(std::move(accepts)) {}
    // Sees the whole text a key would produce; empty text passes. Invalid makes the line edit drop
    // the change. QLineEdit::setText does not ask the validator, so typeText checks its characters
    // itself.
    State validate(QString& input, int&) const override {
        for (QChar c : input)
            if (!m_accepts(c))
                return Invalid;
        return Acceptable;
    }

private:
    std::function<bool(QChar)> m_accepts;
};

bool isEditing(const TDataSet* ds) {
    return ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert;
}

Qt::KeyboardModifiers plainModifiers(const QKeyEvent* e) {
    // Leaves out the keypad flag, so Insert on the numeric keypad still counts as a key without
    // modifiers.
    return e->modifiers() &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

}  // namespace

DBGridView::DBGridView(QWidget* parent)
    : QTableView(parent), m_model(new DBGridModel(this)), m_delegate(new DBGridDelegate(this)) {
    setModel(m_model);
    setItemDelegate(m_delegate);
    // The base view must not open editors by itself; openEditor is the way in.
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setAutoScroll(false);

    // Titles and the indicator never select: the current cell is the dataset's.
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        disconnect(header, &QHeaderView::sectionPressed, this, nullptr);
        disconnect(header, &QHeaderView::sectionEntered, this, nullptr);
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
    }
    // A click on the indicator of another row moves there like a click on a cell.
    verticalHeader()->setSectionsClickable(true);
    // Connected after the loop above, whose disconnect would otherwise cut it as well.
    connect(verticalHeader(), &QHeaderView::sectionPressed, this, [this](int row) {
        setFocus(Qt::MouseFocusReason);
        moveToRow(row);
    });
    // One fixed height for every row keeps a large table cheap to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fitToFont();
    setOptions(m_options);

    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget* old, QWidget* now) { focusChanged(old, now); });
}

DBGridView::~DBGridView() {
    // The widget's own teardown moves the focus; by then this is no grid.
    disconnect(m_focusConnection);
    if (m_source)
        m_source->RemoveDataLink(&m_link);
}

void DBGridView::setDataSource(TDataSource* source) {
    if (source == m_source)
        return;
    if (m_source)
        m_source->RemoveDataLink(&m_link);
    m_source = source;
    if (m_source)
        m_source->AddDataLink(&m_link);
    // Runs for a null source too, which empties the grid.
    showDataSet(wantedDataSet());
}

void DBGridView::setOptions(TDBGridOptions options) {
    m_options = options;
    horizontalHeader()->setVisible(options & dgTitles);
    verticalHeader()->setVisible(options & dgIndicator);
    const bool resizable = options & dgColumnResize;
    horizontalHeader()->setSectionResizeMode(resizable ? QHeaderView::Interactive
                                                       : QHeaderView::Fixed);
    // Columns can be dragged as well as resized, so screen order and field order may differ. Code
    // that steps between columns has to convert between visual and logical index.
    horizontalHeader()->setSectionsMovable(resizable);
    // Qt draws the lines in both directions or not at all, so either option turns on both.
    setShowGrid(options & (dgColLines | dgRowLines));
    setSelectionBehavior(options & dgRowSelect ? SelectRows : SelectItems);
}

void DBGridView::fitToFont() {
    const QFontMetrics metrics = fontMetrics();
    // A font 16 pixels high gives rows of 22.
    verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    const QString marks[] = {DBGridModel::indicatorText(TDataSetState::dsBrowse),
                             DBGridModel::indicatorText(TDataSetState::dsEdit),
                             DBGridModel::indicatorText(TDataSetState::dsInsert)};
    int width = 0;
    for (const QString& mark : marks)
        width = std::max(width, metrics.horizontalAdvance(mark));
    // A fixed width: the header would otherwise follow the marks it shows.
    verticalHeader()->setFixedWidth(width + 10);
}

void DBGridView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToFont();
}

void DBGridView::setTitleFont(const QFont& font) {
    horizontalHeader()->setFont(font);
}

// Following the dataset

TDataSet* DBGridView::wantedDataSet() const {
    // Null stands for an empty grid: no source, a disabled one, no dataset or a closed one.
    if (!m_source || !m_source->Enabled() || !m_source->DataSet())
        return nullptr;
    TDataSet* ds = m_source->DataSet();
    return ds->Active() ? ds : nullptr;
}

TDataSet* DBGridView::shown() const {
    // The model holds the only pointer to the shown dataset, so view and model cannot disagree
    // about it.
    return m_model->dataSet();
}

void DBGridView::dataEvent(TDataEvent event, int row) {
    // A source that is going away is let go first; wantedDataSet then gives null and the grid
    // empties itself.
    if (m_source && m_source->Destroying()) {
        m_source->RemoveDataLink(&m_link);
        m_source = nullptr;
    }
    TDataSet* wanted = wantedDataSet();
    if (wanted != shown() || event == TDataEvent::ActiveChanged ||
        event == TDataEvent::DataSetChanged) {
        showDataSet(wanted);
        return;
    }
    // The model goes first: syncCurrent needs an index for the current row, and the model gives
    // none for a row it does not yet count.
    m_model->dataEvent(event, row);
    // A value changed under an editor the user has not typed into: show it.
    if (event == TDataEvent::RecordChanged && editor() && !editorPending())
        fillEditor();
    syncCurrent();
}

void DBGridView::showDataSet(TDataSet* dataSet) {
    // Closed before the reset, which would only hide it: a hidden editor keeps
    // the focus until it goes, and then no widget has it.
    closeCellEditor();
    m_model->reset(dataSet);
    // m_column is a logical index, that is, a field number, and the old one may not exist in the
    // new dataset.
    m_column = 0;
    if (dataSet) {
        const QFontMetrics cells = fontMetrics();
        const QFontMetrics titles(horizontalHeader()->font());
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            const TField* field = dataSet->Fields(i);
            // A string field of size 30 with digits 7 pixels wide gets 30 * 7 + 8 = 218 pixels, or
            // more if its title is wider. Other fields, and strings of no size, count as 10
            // characters.
            const int chars = field->DataType() == engine::FieldKind::String && field->Size() > 0
                                  ? field->Size()
                                  : 10;
            const int width = std::max(cells.horizontalAdvance(QLatin1Char('0')) * chars,
                                       titles.horizontalAdvance(field->FieldName())) +
                              8;
            horizontalHeader()->resizeSection(i, width);
        }
    }
    syncCurrent();
}

void DBGridView::syncCurrent() {
    const TDataSet* ds = shown();
    QModelIndex target;
    if (ds && ds->CurrentRow() >= 0 && m_column < m_model->columnCount())
        target = m_model->index(ds->CurrentRow(), m_column);
    // Stopping here keeps an event that moves nothing from scrolling the view back to the current
    // cell.
    if (target == currentIndex())
        return;
    if (target.isValid()) {
        selectionModel()->setCurrentIndex(
            target, QItemSelectionModel::ClearAndSelect |
                        (m_options & dgRowSelect ? QItemSelectionModel::Rows
                                                 : QItemSelectionModel::NoUpdate));
        scrollTo(target);
    } else {
        // With no current row, as in an empty dataset, both the selection and the view's current
        // index go.
        selectionModel()->clear();
    }
}

bool DBGridView::editingAllowed() const {
    const TDataSet* ds = shown();
    // False without a dataset, so callers that have passed this test may use shown() unchecked.
    return ds && (m_options & dgEditing) && !m_readOnly && ds->CanModify();
}

bool DBGridView::autoEdit() const {
    return m_source && m_source->AutoEdit();
}

bool DBGridView::untouchedNewRow() const {
    const TDataSet* ds = shown();
    // Text typed but not yet taken counts as a touch, although the dataset does not know of it
    // yet.
    return ds && ds->State() == TDataSetState::dsInsert && !ds->Modified() && !editorPending();
}

bool DBGridView::isValidChar(int column, QChar c) const {
    const TDataSet* ds = shown();
    // The column is checked each time because a validator keeps the number it was made with.
    return ds && column >= 0 && column < ds->FieldCount() && ds->Fields(column)->IsValidChar(c);
}

int DBGridView::firstColumn() const {
    // After the user drags field 2 to the front this gives 2, not 0.
    return horizontalHeader()->logicalIndex(0);
}

int DBGridView::lastColumn() const {
    // Gives -1 when there are no columns; moveToColumn ignores that and moveToRow reads it as
    // keeping the column.
    return horizontalHeader()->logicalIndex(m_model->columnCount() - 1);
}

QModelIndex DBGridView::moveCursor(CursorAction, Qt::KeyboardModifiers) {
    // The base view's own moves (e.g. on focus) would bypass the dataset.
    return currentIndex();
}

// Keys

bool DBGridView::isGridKey(const QKeyEvent* e) const {
    // True for the keys the grid takes from an open editor. Left, Right, and Home, End and Delete
    // without Ctrl stay with the editor, where they work on the text.
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return bool(m_options & dgTabs);
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Delete:
            return ctrl;
        case Qt::Key_Insert:
            return plainModifiers(e) == Qt::NoModifier;
        default:
            return false;
    }
}

bool DBGridView::editorKeyPress(QKeyEvent* event) {
    // A true result tells the delegate's event filter to keep the key from the editor.
    if (!isGridKey(event))
        return false;
    return handleKey(event, true);
}

void DBGridView::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event, false))
        event->ignore();
}

bool DBGridView::focusNextPrevChild(bool next) {
    // The grid keeps the Tab key; without dgTabs it leads out as usual.
    if (!(m_options & dgTabs))
        return QTableView::focusNextPrevChild(next);
    // Qt is told the key is dealt with even if tab() had nowhere to go, so the focus stays in the
    // grid.
    tab(next);
    return true;
}

bool DBGridView::handleKey(QKeyEvent* event, bool inEditor) {
    TDataSet* ds = shown();
    if (!ds)
        return true;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int current = ds->CurrentRow();
    switch (event->key()) {
        case Qt::Key_Up:
            // moveToRow clamps the row, so Up on row 0 stays there, and PageUp from row 3 with a
            // page of 8 asks for -5 and gets 0.
            moveToRow(current - 1);
            return true;
        case Qt::Key_Down:
            down();
            return true;
        case Qt::Key_PageUp:
            moveToRow(current - pageRows());
            return true;
        case Qt::Key_PageDown:
            moveToRow(current + pageRows());
            return true;
        case Qt::Key_Home:
            if (ctrl)
                moveToRow(0);
            else if (!inEditor)
                moveToColumn(firstColumn());
            return true;
        case Qt::Key_End:
            if (ctrl)
                moveToRow(ds->RecordCount() - 1);
            else if (!inEditor)
                moveToColumn(lastColumn());
            return true;
        case Qt::Key_Left:
            stepColumn(-1);
            return true;
        case Qt::Key_Right:
            stepColumn(1);
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Shift+Tab may arrive as Backtab or as Tab with Shift; both go backwards.
            if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                tab(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
            return true;
        case Qt::Key_Insert:
            if (plainModifiers(event) == Qt::NoModifier)
                insertRow();
            return true;
        case Qt::Key_Delete:
            if (ctrl)
                deleteRow();
            return true;
        case Qt::Key_F2:
            if (!editor())
                openEditor();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enter();
            return true;
        case Qt::Key_Escape:
            escape();
            return true;
        default:
            break;
    }
    // Keys such as Backspace carry a control character as their text, which the isPrint test keeps
    // out.
    const QString text = event->text();
    if (!text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }))
        typeText(text);
    return true;
}

void DBGridView::typeText(const QString& text) {
    TDataSet* ds = shown();
    if (!editingAllowed() || m_column >= ds->FieldCount())
        return;
    // All characters are checked before anything changes, so a refused key neither starts an edit
    // nor opens the editor.
    for (QChar c : text) {
        if (!isValidChar(m_column, c)) {
            QApplication::beep();
            return;
        }
    }
    if (QLineEdit* open = editor()) {
        // The editor is up but the view had the key: it belongs in the editor,
        // unless the editor takes no keys.
        if (open->isReadOnly())
            QApplication::beep();
        else
            open->insert(text);
        return;
    }
    // The edit must start here: setText below does not send textEdited, so editorEdited would not
    // start it.
    if (!isEditing(ds)) {
        if (!autoEdit() || !Dispatch([ds] { ds->Edit(); }))
            return;
    }
    if (!openEditor())
        return;
    // The typed text replaces the whole value, so nothing is cut.
    m_editor->setText(text);
    // setText clears the modified flag. Without setting it again the text would not count as
    // pending and would be lost when the editor closes.
    m_editor->setModified(true);
    // fillEditor may have locked the editor because it showed only part of the value; that no
    // longer matters once the whole value is replaced.
    m_editor->setReadOnly(false);
}

int DBGridView::pageRows() const {
    const int height = verticalHeader()->defaultSectionSize();
    // A view 200 pixels high with rows of 22 holds 9 full rows and pages by 8, so one row stays in
    // sight. The result is at least 1.
    return std::max(1, viewport()->height() / std::max(1, height) - 1);
}

// Moves

bool DBGridView::moveToRow(int row, int column) {
    // Returns whether the dataset is on the wanted row afterwards, after clamping. A negative
    // column keeps the present one.
    TDataSet* ds = shown();
    if (!ds || ds->IsEmpty())
        return false;
    row = std::clamp(row, 0, ds->RecordCount() - 1);
    if (row == ds->CurrentRow()) {
        if (column >= 0)
            moveToColumn(column);
        return true;
    }
    // The text belongs to the row being left, so it must be written before MoveTo. If it is
    // refused, nothing moves and the editor stays open.
    if (!takeEditorText())
        return false;
    closeCellEditor();
    if (!Dispatch([ds, row] { ds->MoveTo(row); }))
        return false;
    // Set only after MoveTo has succeeded, so a refused move leaves the column alone.
    if (column >= 0)
        m_column = column;
    syncCurrent();
    return true;
}

void DBGridView::moveToColumn(int column) {
    // Asking for the present column does nothing, so an open editor stays open with its text.
    if (column < 0 || column >= m_model->columnCount() || column == m_column)
        return;
    if (!takeEditorText())
        return;
    closeCellEditor();
    m_column = column;
    syncCurrent();
}

void DBGridView::stepColumn(int delta) {
    // With fields shown in the order 2, 0, 1, Right from field 2 goes from visual 0 to 1, which is
    // field 0.
    const int visual = horizontalHeader()->visualIndex(m_column) + delta;
    if (visual >= 0 && visual < m_model->columnCount())
        moveToColumn(horizontalHeader()->logicalIndex(visual));
}

void DBGridView::down() {
    TDataSet* ds = shown();
    if (ds->CurrentRow() < ds->RecordCount() - 1) {
        moveToRow(ds->CurrentRow() + 1);
        return;
    }
    // On the last row: a new row, but never a second untouched one.
    if (editingAllowed() && !untouchedNewRow())
        appendRow();
}

void DBGridView::tab(bool forward) {
    TDataSet* ds = shown();
    // Checked here because focusNextPrevChild calls this without going through handleKey.
    if (!ds || m_model->columnCount() == 0)
        return;
    const int visual = horizontalHeader()->visualIndex(m_column);
    if (forward) {
        if (visual < m_model->columnCount() - 1) {
            moveToColumn(horizontalHeader()->logicalIndex(visual + 1));
        } else if (ds->CurrentRow() < ds->RecordCount() - 1) {
            moveToRow(ds->CurrentRow() + 1, firstColumn());
        } else if (editingAllowed() && !untouchedNewRow()) {
            const int first = firstColumn();
            appendRow();
            if (ds->State() == TDataSetState::dsInsert) {
                m_column = first;
                syncCurrent();
            }
        } else {
            // On the last cell, when no row may be added, Tab goes back to the start of the same
            // row.
            moveToColumn(firstColumn());
        }
    } else {
        // On the very first cell neither branch applies and nothing moves.
        if (visual > 0)
            moveToColumn(horizontalHeader()->logicalIndex(visual - 1));
        else if (ds->CurrentRow() > 0)
            moveToRow(ds->CurrentRow() - 1, lastColumn());
    }
}

void DBGridView::appendRow() {
    TDataSet* ds = shown();
    // The pending text must reach the old row before a new one becomes current.
    if (!takeEditorText())
        return;
    closeCellEditor();
    Dispatch([ds] { ds->Append(); });
    // Runs whether or not the append went through, so the selection shows the row the dataset is
    // really on.
    syncCurrent();
}

void DBGridView::insertRow() {
    TDataSet* ds = shown();
    if (!editingAllowed() || !takeEditorText())
        return;
    closeCellEditor();
    Dispatch([ds] { ds->Insert(); });
    syncCurrent();
}

void DBGridView::deleteRow() {
    TDataSet* ds = shown();
    if (!editingAllowed() || ds->IsEmpty())
        return;
    if (m_options & dgConfirmDelete) {
        const int answer =
            Dialogs().MessageBox(this, QStringLiteral("Delete record?"), QStringLiteral("Confirm"),
                                 MB_OKCANCEL | MB_ICONQUESTION);
        // The box may have let the dataset go (it runs an event loop).
        if (answer != IDOK || shown() != ds)
            return;
    }
    // Closed without taking its text, since the row it belongs to is about to go.
    closeCellEditor();
    Dispatch([ds] { ds->Delete(); });
    syncCurrent();
}

void DBGridView::escape() {
    TDataSet* ds = shown();
    if (editor()) {
        // Escape works in two steps: with typed text in the editor it drops only that, and the
        // next one cancels the row's edit. An editor without changes closes and the edit is
        // cancelled at once.
        const bool pending = editorPending();
        closeCellEditor();
        if (pending)
            return;
    }
    if (isEditing(ds))
        Dispatch([ds] { ds->Cancel(); });
    syncCurrent();
}

void DBGridView::enter() {
    if (!editor()) {
        openEditor();
        return;
    }
    // Enter writes the text into the field and closes the editor, but the row stays current and
    // its edit goes on. A refused text leaves the editor open.
    if (takeEditorText())
        closeCellEditor();
}

// The cell editor

QWidget* DBGridView::createCellEditor(QWidget* parent, int column) {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    // The column is captured by value, so the rule stays that of the field the editor was made
    // for. The line edit owns the validator.
    edit->setValidator(
        new CharValidator([this, column](QChar c) { return isValidChar(column, c); }, edit));
    const TDataSet* ds = shown();
    if (ds && column < ds->FieldCount()) {
        const TField* field = ds->Fields(column);
        // A string field takes as many characters as its size, one of no size
        // any number (the line edit's own default would stop at 32767).
        if (field->DataType() == engine::FieldKind::String)
            edit->setMaxLength(field->Size() > 0 ? field->Size() : std::numeric_limits<int>::max());
    }
    // textEdited is sent for the user's changes only, so filling the editor from code does not
    // start an edit.
    connect(edit, &QLineEdit::textEdited, this, [this] { editorEdited(); });
    // The base view's edit() does not hand back the widget, so it is remembered here for
    // openEditor.
    m_editor = edit;
    return edit;
}

QLineEdit* DBGridView::editor() const {
    // A released editor is hidden at once and deleted later.
    return m_editor && !m_editor->isHidden() ? m_editor.data() : nullptr;
}

bool DBGridView::editorPending() const {
    // The modified flag means text not yet in the row: typing sets it, fillEditor and a successful
    // takeEditorText clear it.
    return editor() && m_editor->isModified();
}

QString DBGridView::cellText(bool* whole) const {
    if (whole)
        *whole = true;
    const TDataSet* ds = shown();
    if (!ds || ds->CurrentRow() < 0 || m_column >= ds->FieldCount())
        return QString();
    const TField* field = ds->Fields(m_column);
    return field->ShownText(ds->RowValue(ds->CurrentRow(), m_column, field->ShownLength() + 1),
                            whole);
}

void DBGridView::fillEditor() {
    const TDataSet* ds = shown();
    bool whole = true;
    m_editor->setText(cellText(&whole));
    m_editor->setModified(false);
    // A string field's editor cuts a longer value to the field's size, as a
    // text written into the field is cut. Any other value the editor shows
    // only in part is shown read-only: taking the part back would lose the rest.
    const TField* field = ds && m_column < ds->FieldCount() ? ds->Fields(m_column) : nullptr;
    const bool sized = field && field->DataType() == engine::FieldKind::String && field->Size() > 0;
    // A row in browse state can be typed into only when AutoEdit may start the edit.
    m_editor->setReadOnly(!ds || (!isEditing(ds) && !autoEdit()) || (!whole && !sized));
}

bool DBGridView::openEditor() {
    TDataSet* ds = shown();
    if (!editingAllowed() || ds->CurrentRow() < 0 || m_column >= ds->FieldCount())
        return false;
    syncCurrent();
    const QModelIndex index = m_model->index(ds->CurrentRow(), m_column);
    if (!editor()) {
        m_editor = nullptr;
        // AllEditTriggers makes Qt open the editor although the view's own triggers are off. The
        // delegate's createEditor calls createCellEditor, which sets m_editor.
        edit(index, AllEditTriggers, nullptr);
        if (!editor())
            return false;
    }
    fillEditor();
    // With everything selected, the next typed character replaces the old value.
    m_editor->selectAll();
    return true;
}

void DBGridView::editorEdited() {
    TDataSet* ds = shown();
    if (!ds || !editor() || isEditing(ds))
        return;
    // Typing into an editor opened on a row in browse mode starts the edit.
    if (!Dispatch([ds] { ds->Edit(); }) && editor())
        fillEditor();
}

bool DBGridView::takeEditorText() {
    // Nothing pending counts as success, so callers can go on.
    if (!editorPending())
        return true;
    TDataSet* ds = shown();
    // Column and text are copied first, so that events set off by Edit() cannot change what is
    // written or where.
    const int column = m_column;
    const QString text = m_editor->text();
    const bool ok = Dispatch([ds, column, text] {
        if (!isEditing(ds))
            ds->Edit();
        ds->Fields(column)->SetAsString(text);
    });
    // After a failure the flag stays set, so the next attempt to move tries the same text again.
    if (ok && editor())
        m_editor->setModified(false);
    return ok;
}

void DBGridView::closeCellEditor() {
    if (QLineEdit* ed = editor()) {
        // Cleared before closing, so that whatever the close sets off, such as a focus change,
        // finds no open editor. Typed text is dropped; callers who want it use takeEditorText
        // first.
        m_editor = nullptr;
        closeEditor(ed, QAbstractItemDelegate::NoHint);
    }
}

// Mouse

void DBGridView::mousePressEvent(QMouseEvent* event) {
    TDataSet* ds = shown();
    if (!ds || event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Row and column go in one call, so a refused row change does not move the column either.
    if (index.row() != ds->CurrentRow())
        moveToRow(index.row(), index.column());
    else
        moveToColumn(index.column());
}

// Left empty so that the base view cannot select by dragging, which would part the selection from
// the dataset's row.
void DBGridView::mouseMoveEvent(QMouseEvent*) {}
void DBGridView::mouseReleaseEvent(QMouseEvent*) {}
void DBGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

// Focus

bool DBGridView::isInside(const QWidget* widget) const {
    return widget == this || isAncestorOf(widget);
}

void DBGridView::focusChanged(QWidget* old, QWidget* now) {
    // Only a move to another control of the same window leaves the grid; a
    // message box or another window taking the focus does not.
    if (m_leaving || !old || !now || !isInside(old) || isInside(now) || now->window() != window())
        return;
    // leaveGrid may set the focus itself, which brings another focusChanged; the guard stops it
    // there and is lifted on every way out.
    QScopedValueRollback<bool> guard(m_leaving, true);
    leaveGrid();
}

void DBGridView::leaveGrid() {
    TDataSet* ds = shown();
    if (!ds)
        return;
    // Tested before the text is taken: a new row nobody has typed into is cancelled rather than
    // left behind.
    if ((m_options & dgCancelOnExit) && untouchedNewRow()) {
        closeCellEditor();
        Dispatch([ds] { ds->Cancel(); });
        syncCurrent();
        return;
    }
    if (!takeEditorText()) {
        // The text stays and so does the focus, so the user can correct it.
        if (editor())
            m_editor->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
        return;
    }
    // The text is in the row now, but the grid neither posts nor cancels the edit on leaving.
    closeCellEditor();
}
