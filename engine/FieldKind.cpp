/*
 * Turns a field kind into the text of its enumerator's name; the strings are compile-time
 * literals, so a call allocates nothing.
 */
#include "FieldKind.h"

namespace engine {

QString fieldKindName(FieldKind kind) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind that was added without a case here.
    switch (kind) {
        case FieldKind::Unknown:
            return QStringLiteral("Unknown");
        case FieldKind::String:
            return QStringLiteral("String");
        case FieldKind::Smallint:
            return QStringLiteral("Smallint");
        case FieldKind::Integer:
            return QStringLiteral("Integer");
        case FieldKind::Word:
            return QStringLiteral("Word");
        case FieldKind::LargeInt:
            return QStringLiteral("LargeInt");
        case FieldKind::AutoInc:
            return QStringLiteral("AutoInc");
        case FieldKind::Boolean:
            return QStringLiteral("Boolean");
        case FieldKind::Float:
            return QStringLiteral("Float");
        case FieldKind::Currency:
            return QStringLiteral("Currency");
        case FieldKind::BCD:
            return QStringLiteral("BCD");
        case FieldKind::Date:
            return QStringLiteral("Date");
        case FieldKind::Time:
            return QStringLiteral("Time");
        case FieldKind::DateTime:
            return QStringLiteral("DateTime");
        case FieldKind::Bytes:
            return QStringLiteral("Bytes");
        case FieldKind::Memo:
            return QStringLiteral("Memo");
        case FieldKind::Blob:
            return QStringLiteral("Blob");
        case FieldKind::Graphic:
            return QStringLiteral("Graphic");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer
    // out of range; it then reads the same as Unknown.
    return QStringLiteral("Unknown");
}

}  // namespace engine
