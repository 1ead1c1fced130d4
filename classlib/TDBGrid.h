#pragma once

#include "TControl.h"

#include <QFlags>
#include <QFont>
#include <memory>

class TDataSource;
class QTableView;

enum TDBGridOption : unsigned {
    dgEditing = 0x0001,
    dgAlwaysShowEditor = 0x0002,
    dgTitles = 0x0004,
    dgIndicator = 0x0008,
    dgColumnResize = 0x0010,
    dgColLines = 0x0020,
    dgRowLines = 0x0040,
    dgTabs = 0x0080,
    dgRowSelect = 0x0100,
    dgAlwaysShowSelection = 0x0200,
    dgConfirmDelete = 0x0400,
    dgCancelOnExit = 0x0800,
    dgMultiSelect = 0x1000,
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridOptions)

inline constexpr TDBGridOptions TDBGridDefaultOptions =
    TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                   dgTabs | dgConfirmDelete | dgCancelOnExit);

class DBGridView;

// A grid that shows and edits the rows of its data source's dataset: one
// column per field, the indicator column at the left, editing from the keyboard.
class TDBGrid : public TControl {
public:
    explicit TDBGrid(TComponent* owner);
    ~TDBGrid() override;

    const char* ClassName() const override { return "TDBGrid"; }

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);

    const QFont& TitleFont() const { return m_titleFont; }
    void SetTitleFont(const QFont& font);

    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    TDBGridOptions Options() const;
    void SetOptions(TDBGridOptions options);

    // The view the grid is built on.
    QTableView* View() const;

private:
    DBGridView* view() const;

    QFont m_titleFont;
};
