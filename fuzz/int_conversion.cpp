// The integer-text rule against a second, plain reading of the same rule:
// blanks (codes up to 32) first, then [+-]digits within 32 bits, or "$" and at
// most eight hexadecimal digits as a two's-complement pattern; nothing after.
#include "classlib/Convert.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

static std::optional<qint32> reference(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() <= ' ')
        ++i;
    const QString rest = text.mid(i);
    static const QRegularExpression decimal(QStringLiteral("^([+-]?)0*([0-9]{1,12})\\z"));
    static const QRegularExpression hex(QStringLiteral("^\\$0*([0-9A-Fa-f]{1,8})\\z"));
    if (rest.startsWith(QLatin1Char('$'))) {
        const auto m = hex.match(rest);
        if (!m.hasMatch() &&
            !QRegularExpression(QStringLiteral("^\\$0+\\z")).match(rest).hasMatch())
            return std::nullopt;
        if (!m.hasMatch())
            return 0;
        return static_cast<qint32>(m.captured(1).toUInt(nullptr, 16));
    }
    const auto m = decimal.match(rest);
    if (!m.hasMatch()) {
        // all zeros after the sign, which the pattern's 0* swallowed whole
        if (QRegularExpression(QStringLiteral("^[+-]?0+\\z")).match(rest).hasMatch())
            return 0;
        return std::nullopt;
    }
    qint64 v = m.captured(2).toLongLong();
    if (m.captured(1) == QLatin1String("-"))
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<qint32>(v);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<qint32> got = Convert::StrToInt32(text);
    if (got != reference(text))
        std::abort();
    if (got && Convert::StrToInt32(QString::number(*got)) != got)
        std::abort();
    if (size >= 8) {
        double d;
        std::memcpy(&d, data, sizeof d);
        const std::optional<qint32> r = Convert::RoundToInt32(d);
        if (r &&
            (std::abs(double(*r) - d) > 0.5 || (std::abs(double(*r) - d) == 0.5 && (*r % 2) != 0)))
            std::abort();
    }
    return 0;
}
