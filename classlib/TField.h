#pragma once

#include "engine/FieldKind.h"

#include <QString>
#include <QVariant>
#include <memory>

class TDataSet;

// A column of a dataset, reading and writing the dataset's current row. The
// conversions of each kind follow the platform's rules (see Convert.h).
class TField {
public:
    TField(TDataSet* dataSet, int index, const engine::ColumnInfo& column);
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    virtual const char* ClassName() const = 0;

    TDataSet* DataSet() const { return m_dataSet; }
    int Index() const { return m_index; }
    const QString& FieldName() const { return m_column.name; }
    engine::FieldKind DataType() const { return m_column.kind; }
    int Size() const { return m_column.size; }
    bool Required() const { return m_column.required; }
    const engine::ColumnInfo& Column() const { return m_column; }

    // The raw value of the current row; an invalid QVariant is NULL.
    QVariant Value() const;
    // Stores a raw value into the current row (the dataset must be editing).
    void SetValue(const QVariant& value);
    bool IsNull() const { return !Value().isValid(); }
    void Clear() { SetValue(QVariant()); }

    // NULL reads as the empty text.
    virtual QString AsString() const;
    virtual void SetAsString(const QString& text);
    virtual qint32 AsInteger() const;
    virtual void SetAsInteger(qint32 value);

    // The text a grid shows for a stored value.
    virtual QString DisplayText(const QVariant& value) const;

    // The most characters of a field without a size that a grid paints and
    // measures: shaping a text of millions of characters on every paint would
    // stall the program, and no cell shows more than this anyway.
    static constexpr int UnsizedShownLength = 4096;
    // The most characters of a value a grid shows: a string field's size, else
    // UnsizedShownLength.
    int ShownLength() const;
    // DisplayText cut to ShownLength(); `whole`, when given, tells whether
    // nothing was cut. The stored value stays whole either way.
    QString ShownText(const QVariant& value, bool* whole = nullptr) const;

    // Whether the cell editor takes this character.
    virtual bool IsValidChar(QChar c) const;

    // Integer kinds: a range that overrides the kind's range when either is not 0.
    double MinValue = 0;
    double MaxValue = 0;

protected:
    [[noreturn]] void accessError(const char* typeName) const;
    // The kind's text of a stored value (not NULL), before the edition's cut.
    virtual QString toText(const QVariant& value) const;
    // Stores a text that is not empty; the edition's cut is already made.
    virtual void setText(const QString& text);

private:
    TDataSet* m_dataSet;
    int m_index;
    engine::ColumnInfo m_column;
};

// Makes the field object of a column's kind: TStringField, TSmallintField,
// TIntegerField, TWordField, TLargeintField, TAutoIncField, TBooleanField,
// TFloatField, TCurrencyField, TBCDField, TDateField, TTimeField,
// TDateTimeField, TBytesField, TMemoField, TBlobField, TGraphicField.
std::unique_ptr<TField> CreateField(TDataSet* dataSet, int index, const engine::ColumnInfo& column);
