/*
 * Forwards the grid's properties to the DBGridView it creates, which holds the data source, the
 * options and the read-only state. Once Qt has deleted that view, reads give defaults and writes
 * do nothing, though the title font is still remembered here.
 */
#include "TDBGrid.h"

#include "DBGridView.h"

#include <QHeaderView>

TDBGrid::TDBGrid(TComponent* owner) : TControl(owner, new DBGridView) {
    // Taken from the header so that TitleFont() is right before a title font is set.
    m_titleFont = view()->horizontalHeader()->font();
}

TDBGrid::~TDBGrid() = default;

DBGridView* TDBGrid::view() const {
    return static_cast<DBGridView*>(Widget());
}

TDataSource* TDBGrid::DataSource() const {
    return view() ? view()->dataSource() : nullptr;
}

void TDBGrid::SetDataSource(TDataSource* source) {
    if (view())
        view()->setDataSource(source);
}

void TDBGrid::SetTitleFont(const QFont& font) {
    m_titleFont = font;
    if (view())
        view()->setTitleFont(font);
}

bool TDBGrid::ReadOnly() const {
    return view() && view()->readOnly();
}

void TDBGrid::SetReadOnly(bool readOnly) {
    if (view())
        view()->setReadOnly(readOnly);
}

TDBGridOptions TDBGrid::Options() const {
    return view() ? view()->options() : TDBGridDefaultOptions;
}

void TDBGrid::SetOptions(TDBGridOptions options) {
    if (view())
        view()->setOptions(options);
}

QTableView* TDBGrid::View() const {
    return view();
}
