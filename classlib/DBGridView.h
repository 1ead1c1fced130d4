#pragma once

#include "TDBGrid.h"
#include "TDataSet.h"

#include <QPointer>
#include <QTableView>

class DBGridDelegate;
class DBGridModel;
class QLineEdit;
class TDataSource;

// The table view under TDBGrid, with the grid's own keys, clicks and focus
// handling. The view never moves its current cell by itself: every move goes
// to the dataset first and the view follows the dataset's current row.
class DBGridView : public QTableView {
    Q_OBJECT
public:
    explicit DBGridView(QWidget* parent = nullptr);
    ~DBGridView() override;

    TDataSource* dataSource() const { return m_source; }
    void setDataSource(TDataSource* source);
    bool readOnly() const { return m_readOnly; }
    // Stores the flag and nothing else: an editor that is already open stays open, and the new
    // value counts the next time it is read.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    TDBGridOptions options() const { return m_options; }
    void setOptions(TDBGridOptions options);
    void setTitleFont(const QFont& font);

    // The delegate's share.
    QWidget* createCellEditor(QWidget* parent, int column);
    bool editorKeyPress(QKeyEvent* event);
    bool isGridKey(const QKeyEvent* event) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Qt calls this for Tab and Shift+Tab before keyPressEvent; returning false lets the key go on
    // to keyPressEvent.
    bool focusNextPrevChild(bool next) override;
    // The base view asks here which index a navigation key leads to and makes the returned index
    // current.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;

private:
    // Passes the event and row on but drops the dataset argument, so the view has to find the
    // dataset itself.
    class Link : public TDataLink {
    public:
        explicit Link(DBGridView* view) : m_view(view) {}
        void DataEvent(TDataSet*, TDataEvent event, int row) override {
            m_view->dataEvent(event, row);
        }

    private:
        // Not owned. The link is a member of the view it points to, so it cannot outlive it.
        DBGridView* m_view;
    };

    void dataEvent(TDataEvent event, int row);
    void fitToFont();
    TDataSet* wantedDataSet() const;
    TDataSet* shown() const;
    void showDataSet(TDataSet* dataSet);
    bool editingAllowed() const;
    bool autoEdit() const;
    bool untouchedNewRow() const;
    bool isValidChar(int column, QChar c) const;
    int firstColumn() const;
    int lastColumn() const;
    void syncCurrent();

    bool handleKey(QKeyEvent* event, bool inEditor);
    void typeText(const QString& text);
    bool moveToRow(int row, int column = -1);
    void moveToColumn(int column);
    void stepColumn(int delta);
    void down();
    void tab(bool forward);
    void appendRow();
    void insertRow();
    void deleteRow();
    void escape();
    void enter();
    int pageRows() const;

    QLineEdit* editor() const;
    bool editorPending() const;
    bool openEditor();
    bool takeEditorText();
    void closeCellEditor();
    void editorEdited();
    // The current cell's text as the grid shows it; `whole` tells whether nothing was cut.
    QString cellText(bool* whole = nullptr) const;
    void fillEditor();

    void focusChanged(QWidget* old, QWidget* now);
    bool isInside(const QWidget* widget) const;
    void leaveGrid();

    DBGridModel* m_model;
    DBGridDelegate* m_delegate;
    TDataSource* m_source = nullptr;
    // Receives this before the view is fully constructed, which works because the Link constructor
    // merely stores the pointer.
    Link m_link{this};
    bool m_readOnly = false;
    TDBGridOptions m_options = TDBGridDefaultOptions;
    int m_column = 0;  // the current column (logical index)
    // Becomes null by itself when Qt deletes the editor, so test it before use.
    QPointer<QLineEdit> m_editor;
    bool m_leaving = false;
    QMetaObject::Connection m_focusConnection;
};
