/*
 * Declares one class per kind of column, each replacing the conversions of TField that its kind
 * needs. Reading goes through toText and AsInteger, writing through setText and SetAsInteger, and
 * DisplayText gives the binary and memo kinds a separate text for showing. What a class does not
 * override comes from its base, so the base chosen for a kind decides its behaviour as much as its
 * own members do.
 */
#pragma once

#include "TField.h"

// The field kinds. Each converts the values its kind of column holds; a
// conversion the kind does not have fails with "Cannot access field ...".

class TStringField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TStringField"; }
    qint32 AsInteger() const override;
    void SetAsInteger(qint32 value) override;

protected:
    // There is no toText beside it: reading a string field as text uses the conversion of TField.
    void setText(const QString& text) override;
};

// Integer, small integer, word and autoincrement share their conversions;
// they differ in their range.
class TIntegerField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TIntegerField"; }
    qint32 AsInteger() const override;
    // A qint32 cannot fall outside this class's own bounds, but it can fall outside a subclass's:
    // 70000 is above the 65535 of TWordField.
    void SetAsInteger(qint32 value) override;
    // Judges one character without the text around it, so it cannot tell that digits which are
    // each allowed add up to a number out of range, such as 99999999999.
    bool IsValidChar(QChar c) const override;

protected:
    // Works on the value passed in, so the caller decides which value is converted.
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
    // The bounds are 64 bits wide so that a number too large for 32 bits can still be compared
    // with them. The minimum is written as a subtraction because 2147483648 does not fit an int
    // literal.
    virtual qint64 kindMin() const { return -2147483647 - 1; }
    virtual qint64 kindMax() const { return 2147483647; }
};

class TSmallintField : public TIntegerField {
public:
    using TIntegerField::TIntegerField;
    const char* ClassName() const override { return "TSmallintField"; }

protected:
    qint64 kindMin() const override { return -32768; }
    qint64 kindMax() const override { return 32767; }
};

// Unsigned 16-bit range: 40000 fits here but not in TSmallintField, and -1 the other way round.
class TWordField : public TIntegerField {
public:
    using TIntegerField::TIntegerField;
    const char* ClassName() const override { return "TWordField"; }

protected:
    qint64 kindMin() const override { return 0; }
    qint64 kindMax() const override { return 65535; }
};

// Keeps the full 32-bit range of TIntegerField and differs in its class name alone.
class TAutoIncField : public TIntegerField {
public:
    using TIntegerField::TIntegerField;
    const char* ClassName() const override { return "TAutoIncField"; }
};

// Derives from TField and not from TIntegerField, so the kindMin and kindMax bounds do not exist
// here. AsInteger still returns 32 bits, which cannot represent every 64-bit value.
class TLargeintField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TLargeintField"; }
    qint32 AsInteger() const override;
    void SetAsInteger(qint32 value) override;
    bool IsValidChar(QChar c) const override;

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

// Has text conversions but no integer ones, so AsInteger and SetAsInteger behave as in TField. The
// date and time kinds below do the same.
class TBooleanField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TBooleanField"; }

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

class TFloatField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TFloatField"; }
    qint32 AsInteger() const override;
    void SetAsInteger(qint32 value) override;
    bool IsValidChar(QChar c) const override;

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

// Converts exactly as TFloatField does; code that tests for TFloatField by type also matches this
// class.
class TCurrencyField : public TFloatField {
public:
    using TFloatField::TFloatField;
    const char* ClassName() const override { return "TCurrencyField"; }
};

// Not a TFloatField, although it overrides the same members, so a change to the float conversions
// does not reach it.
class TBCDField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TBCDField"; }
    qint32 AsInteger() const override;
    void SetAsInteger(qint32 value) override;
    bool IsValidChar(QChar c) const override;

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

class TDateField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TDateField"; }

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

class TTimeField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TTimeField"; }

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

class TDateTimeField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TDateTimeField"; }

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

// Binary kinds hold bytes; the grid shows only what kind of value is there.
class TBytesField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TBytesField"; }
    // Separate from toText, so what the grid shows can differ from the text that the field
    // converts to.
    QString DisplayText(const QVariant& value) const override;

protected:
    QString toText(const QVariant& value) const override;
    void setText(const QString& text) override;
};

// Changes the shown text only; toText and setText stay those of TBytesField.
class TBlobField : public TBytesField {
public:
    using TBytesField::TBytesField;
    const char* ClassName() const override { return "TBlobField"; }
    QString DisplayText(const QVariant& value) const override;
};

class TGraphicField : public TBlobField {
public:
    using TBlobField::TBlobField;
    const char* ClassName() const override { return "TGraphicField"; }
    QString DisplayText(const QVariant& value) const override;
};

// Derives from TField and not from TBlobField, so its content converts as text through TField and
// just the shown text is its own.
class TMemoField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TMemoField"; }
    QString DisplayText(const QVariant& value) const override;
};

// A column whose kind the driver could not tell (an expression): it converts
// whatever value it holds.
class TVariantField : public TField {
public:
    using TField::TField;
    const char* ClassName() const override { return "TVariantField"; }
    // The text conversions and SetAsInteger are left to TField.
    qint32 AsInteger() const override;
};
