/*
 * Converts single values between PostgreSQL's text format and QVariants, and picks a field kind
 * for a column type. Reading goes by the column's type OID, writing by the QVariant's own type, so
 * a numeric read as text is also sent as text. The parsing helpers give nullopt for text that has
 * no Qt form, and valueFromText() then hands on the server's text, so that the value is not lost.
 * They expect dates and times in ISO layout. No state is kept between calls.
 */
#include "PgValues.h"

#include <libpq-fe.h>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace engine::pg {

namespace {

// Built-in type OIDs (fixed by PostgreSQL; the server headers are not needed).
enum : Oid {
    // The numbers must match the server's catalogue, since columnType() and valueFromText()
    // compare them with the OIDs a result reports.
    kBool = 16,
    kBytea = 17,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kFloat4 = 700,
    kFloat8 = 701,
    kMoney = 790,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kNumeric = 1700,
};

constexpr int kNameLength = 63;  // NAMEDATALEN - 1
// A column declared VARCHAR(20) reports 24.
constexpr int kVarHeader = 4;    // a character type's typmod is its length plus this

// "HH:MM:SS[.ffffff]"; QTime keeps milliseconds, so further digits go.
std::optional<QTime> parseTime(QStringView text) {
    // The length check comes first, so that the positions read here and below exist.
    if (text.size() < 8 || text[2] != u':' || text[5] != u':')
        return std::nullopt;
    bool okH = false, okM = false, okS = false;
    const int h = text.mid(0, 2).toInt(&okH);
    const int m = text.mid(3, 2).toInt(&okM);
    const int s = text.mid(6, 2).toInt(&okS);
    if (!okH || !okM || !okS)
        return std::nullopt;
    int ms = 0;
    if (text.size() > 8) {
        if (text[8] != u'.')
            return std::nullopt;
        // Up to three digits, filled with zeros on the right: ".7" becomes "700" and so 700 ms,
        // while ".123456" is cut to 123.
        QString digits = text.mid(9, 3).toString();
        for (QChar c : digits)
            if (!c.isDigit())
                return std::nullopt;
        while (digits.size() < 3)
            digits.append(u'0');
        ms = digits.toInt();
        // The dropped digits are still checked, so that trailing text such as a zone or "BC" makes
        // the parse fail instead of being ignored.
        for (QChar c : text.mid(12))
            if (!c.isDigit())
                return std::nullopt;
    }
    const QTime time(h, m, s, ms);
    if (!time.isValid())  // 24:00:00 is a valid PostgreSQL time, not a QTime
        return std::nullopt;
    return time;
}

std::optional<QDate> parseDate(QStringView text) {
    // Years beyond 9999, BC dates and infinity have no QDate form.
    if (text.size() != 10)
        return std::nullopt;
    // The ten-character check has already turned away "infinity" (8), "10000-01-01" (11) and
    // "0044-03-15 BC" (13).
    const QDate date = QDate::fromString(text.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// "+HH[:MM[:SS]]" or "-..." as seconds east of UTC.
std::optional<int> parseOffset(QStringView text) {
    if (text.size() < 3 || (text[0] != u'+' && text[0] != u'-'))
        return std::nullopt;
    const QStringList parts = text.mid(1).toString().split(u':');
    if (parts.size() > 3)
        return std::nullopt;
    // Each part counts for a sixtieth of the one before: "+05:30" gives 5 * 3600 + 30 * 60 =
    // 19800, and "-03:30" gives -12600.
    int seconds = 0;
    int unit = 3600;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || part.size() != 2)
            return std::nullopt;
        seconds += n * unit;
        unit /= 60;
    }
    return text[0] == u'-' ? -seconds : seconds;
}

std::optional<QDateTime> parseTimestamp(QStringView text, bool withZone) {
    // The infinite timestamps have no space and fail here.
    const qsizetype space = text.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    const auto date = parseDate(text.left(space));
    if (!date)
        return std::nullopt;
    QStringView rest = text.mid(space + 1);
    qsizetype zoneAt = rest.size();
    if (withZone) {
        // Searched only after the space, so the hyphens of the date are not taken for the sign of
        // an offset.
        zoneAt = rest.indexOf(u'+');
        if (zoneAt < 0)
            zoneAt = rest.indexOf(u'-');
        if (zoneAt < 0)
            return std::nullopt;
    }
    const auto time = parseTime(rest.left(zoneAt));
    if (!time)
        return std::nullopt;
    // Without a zone the result is a QDateTime in local time, which valueToText() writes back as
    // the same kind of wall-clock text.
    if (!withZone)
        return QDateTime(*date, *time);
    const auto offset = parseOffset(rest.mid(zoneAt));
    if (!offset)
        return std::nullopt;
    return QDateTime(*date, *time, QTimeZone(*offset));
}

QVariant parseDouble(const QString& text) {
    // The special values are matched by the server's own spelling before the general conversion,
    // and doubleToText() writes the same three words.
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = text.toDouble(&ok);
    // Text that is not a number is returned as it came.
    return ok ? QVariant(d) : QVariant(text);
}

QByteArray doubleToText(double d) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    // The shortest form that reads back as the same double: 0.1 goes as "0.1", without a tail of
    // rounding digits.
    return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// Chooses the field kind and, for strings, the length. A size of 0 on a String means that no limit
// is known; the other kinds have no size.
ColumnType columnType(Oid type, int typmod) {
    switch (type) {
        case kInt2:
            return {FieldKind::Smallint, 0};
        case kInt4:
            return {FieldKind::Integer, 0};
        case kInt8:
            return {FieldKind::LargeInt, 0};
        case kNumeric:
            return {FieldKind::BCD, 0};
        case kMoney:
            return {FieldKind::Currency, 0};
        case kFloat4:
        case kFloat8:
            return {FieldKind::Float, 0};
        case kBool:
            return {FieldKind::Boolean, 0};
        case kDate:
            return {FieldKind::Date, 0};
        case kTime:
            return {FieldKind::Time, 0};
        case kTimestamp:
        case kTimestamptz:
            return {FieldKind::DateTime, 0};
        case kBytea:
            return {FieldKind::Bytes, 0};
        case kName:
            return {FieldKind::String, kNameLength};
        case kBpchar:
        case kVarchar:
            // A typmod of 24 gives size 20. The -1 of a column declared without a length fails the
            // test and gives 0.
            if (typmod > kVarHeader)
                return {FieldKind::String, typmod - kVarHeader};
            return {FieldKind::String, 0};
        case kText:
            // PostgreSQL's everyday string type, and what MAX(c) of a CHAR or
            // VARCHAR column gives: a string of unbounded size, so its largest
            // value reads as an integer the way a string column's does.
            return {FieldKind::String, 0};
        default:
            // Types not listed, such as json or arrays, are treated as long text, which fits
            // valueFromText() returning their text unchanged.
            return {FieldKind::Memo, 0};
    }
}

QVariant valueFromText(Oid type, const char* text, int length) {
    // Handled before the text becomes a QString. PQunescapeBytea() reads up to the terminating
    // zero, so the length is not needed here.
    if (type == kBytea) {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        if (!bytes)
            return QVariant();
        QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(size));
        // The buffer belongs to libpq and must be released with its own function, after the bytes
        // have been copied.
        PQfreemem(bytes);
        return out;
    }
    const QString s = QString::fromUtf8(text, length);
    switch (type) {
        case kInt2:
        case kInt4:
        case kInt8: {
            bool ok = false;
            const qint64 n = s.toLongLong(&ok);
            // All three widths give a 64-bit value; the width shows only in the column's kind.
            return ok ? QVariant(n) : QVariant(s);
        }
        case kFloat4:
        case kFloat8:
            return parseDouble(s);
        case kMoney:
            return moneyToDecimal(s);
        case kBool:
            return s == QLatin1String("t");
        case kDate: {
            const auto date = parseDate(s);
            return date ? QVariant(*date) : QVariant(s);
        }
        case kTime: {
            const auto time = parseTime(s);
            return time ? QVariant(*time) : QVariant(s);
        }
        case kTimestamp:
        case kTimestamptz: {
            const auto stamp = parseTimestamp(s, type == kTimestamptz);
            return stamp ? QVariant(*stamp) : QVariant(s);
        }
        case kBpchar: {
            // CHAR(n) pads with blanks; the value is what was stored.
            qsizetype end = s.size();
            while (end > 0 && s[end - 1] == u' ')
                --end;
            return s.left(end);
        }
        // Numeric values come here too and stay text, which keeps all their digits where a double
        // would round them.
        default:
            return s;
    }
}

// Only an invalid QVariant or an invalid date, time or timestamp becomes NULL. A null QString is a
// valid QVariant and goes as empty text.
std::optional<QByteArray> valueToText(const QVariant& value) {
    if (!value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
        case QMetaType::Bool:
            return QByteArray(value.toBool() ? "t" : "f");
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return QByteArray::number(value.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return QByteArray::number(value.toULongLong());
        case QMetaType::Float:
        case QMetaType::Double:
            return doubleToText(value.toDouble());
        case QMetaType::QByteArray:
            // The hex form of bytea: the bytes 01 and FF go as "\x01ff", and an empty array as
            // "\x".
            return "\\x" + value.toByteArray().toHex();
        case QMetaType::QDate: {
            const QDate date = value.toDate();
            if (!date.isValid())
                return std::nullopt;
            return date.toString(Qt::ISODate).toUtf8();
        }
        case QMetaType::QTime: {
            const QTime time = value.toTime();
            if (!time.isValid())
                return std::nullopt;
            // Writes milliseconds, the finest unit a QTime holds, so sub-second parts that
            // parseTime() kept survive the way back.
            return time.toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
        }
        case QMetaType::QDateTime: {
            const QDateTime stamp = value.toDateTime();
            if (!stamp.isValid())
                return std::nullopt;
            // A local time goes as wall-clock time; one with a zone keeps it.
            if (stamp.timeSpec() == Qt::LocalTime)
                return stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
            return stamp.toString(Qt::ISODateWithMs).toUtf8();
        }
        default:
            // Strings end here, among them numeric and money values that were read as text; the
            // server converts them to the parameter's type.
            return value.toString().toUtf8();
    }
}

// Keeps digits and points, and takes a minus or an opening parenthesis anywhere as the sign:
// "($1,234.56)" gives "-1234.56".
QString moneyToDecimal(const QString& text) {
    QString digits;
    bool negative = false;
    for (const QChar c : text) {
        if (c.isDigit() || c == u'.')
            digits.append(c);
        else if (c == u'-' || c == u'(')
            negative = true;
    }
    // Text without a digit or a point is returned unchanged rather than as an empty string.
    if (digits.isEmpty())
        return text;
    return negative ? QLatin1Char('-') + digits : digits;
}

}  // namespace engine::pg
