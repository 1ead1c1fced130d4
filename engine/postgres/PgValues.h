#pragma once

// Conversions between PostgreSQL's text format and the engine's values, and
// the field kinds of PostgreSQL's built-in types.

#include "engine/FieldKind.h"

#include <postgres_ext.h>
#include <QByteArray>
#include <QVariant>

#include <optional>

namespace engine::pg {

struct ColumnType {
    FieldKind kind = FieldKind::Memo;
    int size = 0;
};

// `typmod` as the server reports it (-1 where the column has none).
ColumnType columnType(Oid type, int typmod);

// A non-NULL value in text format, as the driver hands it to the dataset.
QVariant valueFromText(Oid type, const char* text, int length);

// A parameter in text format; nullopt stands for NULL.
std::optional<QByteArray> valueToText(const QVariant& value);

// The decimal digits of a money value as the server prints it ("-$1,234.56"
// gives "-1234.56"), whatever currency sign and separators it uses.
QString moneyToDecimal(const QString& text);

}  // namespace engine::pg
