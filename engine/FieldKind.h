#pragma once

#include <QString>

namespace engine {

// The kinds a driver reports for a column; the class library makes one field
// class per kind.
enum class FieldKind {
    Unknown,
    String,
    Smallint,
    Integer,
    Word,
    LargeInt,  // 64-bit integers (PostgreSQL int8, SQLite BIGINT)
    AutoInc,
    Boolean,
    Float,
    Currency,
    BCD,
    Date,
    Time,
    DateTime,
    Bytes,
    Memo,
    Blob,
    Graphic,
};

struct ColumnInfo {
    QString name;
    FieldKind kind = FieldKind::Unknown;
    int size = 0;           // characters of a String column, 0 for every other kind
    bool required = false;  // NOT NULL or part of the primary key
    bool primaryKey = false;
};

QString fieldKindName(FieldKind kind);

}  // namespace engine
