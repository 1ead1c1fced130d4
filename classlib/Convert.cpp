/*
 * Turns text and floating-point numbers into integers and fixed-point money, and values back into
 * text. The parsers and rounders share one contract: input that can't be represented gives an
 * empty optional, not a clamped or wrapped number. The 32-bit and 64-bit integer parsers both run
 * through parseInteger, which takes the width as a parameter. Money is a qint64 count of
 * ten-thousandths, and its conversions break ties to even. Format sits outside the namespace but
 * borrows its digit test and FloatToStr.
 */
#include "Convert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Convert {

namespace {

// The -1 lets the caller tell a bad character from the digit 0.
int hexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

constexpr qint64 kMoneyMax = std::numeric_limits<qint64>::max();

}  // namespace

namespace {

// Integer text of the platform's rules, for a width of `bits`.
std::optional<qint64> parseInteger(const QString& text, int bits) {
    int i = 0;
    const int n = text.size();
    // Blanks are the space and every control character.
    while (i < n && text[i].unicode() <= ' ')
        ++i;
    if (i == n)
        return std::nullopt;
    if (text[i] == QLatin1Char('$')) {
        ++i;
        if (i == n)
            return std::nullopt;
        quint64 v = 0;
        for (; i < n; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                return std::nullopt;
            // A set top nibble would be pushed out by the next shift. For 32 bits, $12345678 is
            // accepted, but a ninth digit finds 1 in the top nibble and is refused.
            if (v >> (bits - 4))
                return std::nullopt;  // one digit more than fits
            v = (v << 4) | quint64(d);
        }
        // The pattern is two's complement in `bits` bits.
        if (bits < 64 && (v >> (bits - 1)))
            return qint64(v) - (qint64(1) << bits);
        return qint64(v);
    }
    bool negative = false;
    if (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return std::nullopt;
    // The negative side reaches one further: 2147483648 against 2147483647 for 32 bits.
    const quint64 limit = (quint64(1) << (bits - 1)) - (negative ? 0 : 1);
    quint64 v = 0;
    for (; i < n; ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        const quint64 d = quint64(text[i].unicode() - '0');
        // Tests v * 10 + d > limit without computing it, so nothing wraps. With v = 214748364 and
        // d = 8, the positive limit gives 214748363 and refuses, while the negative limit gives
        // 214748364 and accepts -2147483648.
        if (v > (limit - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    // 2^63 has no positive qint64 to negate, so the minimum is returned directly.
    if (negative)
        return v == (quint64(1) << 63) ? std::numeric_limits<qint64>::min() : -qint64(v);
    return qint64(v);
}

}  // namespace

std::optional<qint32> StrToInt32(const QString& text) {
    const std::optional<qint64> v = parseInteger(text, 32);
    // parseInteger has already held the value to 32 bits, so the narrowing loses nothing.
    return v ? std::optional<qint32>(qint32(*v)) : std::nullopt;
}

std::optional<qint64> StrToInt64(const QString& text) {
    return parseInteger(text, 64);
}

std::optional<qint32> RoundToInt32(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value);  // the default mode rounds half to even
    // The range is tested after rounding, since rounding can cross it: 2147483647.5 becomes
    // 2147483648 and is refused, 2147483647.4 becomes 2147483647 and passes.
    if (r < -2147483648.0 || r > 2147483647.0)
        return std::nullopt;
    return qint32(r);
}

std::optional<qint64> DoubleToMoney(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // The product may overflow to infinity; the range test below catches that as well.
    const double scaled = std::nearbyint(value * 10000.0);
    // 2^63 is exact as a double; everything below it fits, apart from -2^63
    // itself, which the symmetric range leaves out.
    if (std::fabs(scaled) >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(scaled);
}

std::optional<qint64> DecimalToMoney(const QString& text) {
    // Blanks at the end are accepted here, unlike in parseInteger.
    const QString t = text.trimmed();
    const int n = t.size();
    int i = 0;
    bool negative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // The value is digits * 10^exponent.
    QString digits;
    int fraction = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (isDigit(t[i])) {
            digits.append(t[i]);
            if (point)
                ++fraction;
        } else if (t[i] == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty())
        return std::nullopt;
    int exponent = 0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            expNegative = t[i] == QLatin1Char('-');
            ++i;
        }
        if (i == n)
            return std::nullopt;
        for (; i < n; ++i) {
            if (!isDigit(t[i]))
                return std::nullopt;
            // The cap keeps a long exponent from overflowing the int. At 100000 the result is
            // already out of range or zero for text of ordinary length.
            exponent = std::min(exponent * 10 + (t[i].unicode() - '0'), 100000);
        }
        if (expNegative)
            exponent = -exponent;
    }
    // A second point, a stray letter or an inner blank stops the digit scan and ends up here.
    if (i != n)
        return std::nullopt;
    // Without leading zeros the length of `digits` measures its magnitude, which the 19-digit
    // limits below rely on.
    while (!digits.isEmpty() && digits[0] == QLatin1Char('0'))
        digits.remove(0, 1);
    if (digits.isEmpty())
        return qint64(0);

    // Ten-thousandths: digits * 10^shift, split into a whole part and the rest.
    const int shift = exponent - fraction + 4;
    QString whole;
    QString rest;
    if (shift >= 0) {
        if (digits.size() + shift > 19)
            return std::nullopt;
        whole = digits + QString(shift, u'0');
    } else if (-shift >= digits.size()) {
        // The value is below one ten-thousandth. The padding keeps rest[0] as the first place
        // after the cut, so 0.000005 gives rest 05 and rounds to 0.
        rest = QString(-shift - digits.size(), u'0') + digits;
    } else {
        whole = digits.left(digits.size() + shift);
        rest = digits.right(-shift);
    }
    if (whole.size() > 19)
        return std::nullopt;
    // Nineteen digits stay below 2^64, so v can't wrap, even with the rounding step added.
    quint64 v = 0;
    for (QChar c : whole)
        v = v * 10 + quint64(c.unicode() - '0');
    if (!rest.isEmpty()) {
        const int first = rest[0].unicode() - '0';
        bool beyondHalf = false;
        for (int k = 1; k < rest.size(); ++k)
            if (rest[k] != QLatin1Char('0'))
                beyondHalf = true;
        // An exact half goes up only from an odd v: 0.00015 becomes 2, and 0.00025 stays at 2.
        if (first > 5 || (first == 5 && (beyondHalf || (v & 1))))
            ++v;
    }
    if (v > quint64(kMoneyMax))
        return std::nullopt;
    return negative ? -qint64(v) : qint64(v);
}

std::optional<qint32> MoneyToInt32(qint64 money) {
    // Floor division keeps the remainder in 0..9999.
    qint64 q = money / 10000;
    qint64 r = money % 10000;
    if (r < 0) {
        q -= 1;
        r += 10000;
    }
    // -25000 gives q = -3 and r = 5000; -3 is odd, so the result is -2, the even neighbour of
    // -2.5.
    if (r > 5000 || (r == 5000 && (q & 1)))
        ++q;
    if (q < std::numeric_limits<qint32>::min() || q > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(q);
}

QString FloatToStr(double value) {
    // The bound keeps the cast within qint64. Negative zero comes out as 0 here.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
        return QString::number(qint64(value));
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QString::asprintf("%.15g", value);
}

}  // namespace Convert

// Walks the template once and takes arguments in order. A % that starts no known conversion is
// copied literally and scanning goes on right after it, using up no argument, so "%q" comes out
// unchanged. A precision is parsed before any of the conversions but pads only %x.
QString Format(const QString& pattern, const QVariantList& args) {
    QString out;
    int next = 0;
    const int n = pattern.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        int j = i + 1;
        if (pattern[j] == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j;
            continue;
        }
        int precision = -1;
        if (pattern[j] == QLatin1Char('.')) {
            int k = j + 1;
            int p = 0;
            while (k < n && Convert::isDigit(pattern[k]))
                p = p * 10 + (pattern[k++].unicode() - '0');
            if (k == j + 1) {
                out.append(c);
                continue;
            }
            precision = p;
            j = k;
        }
        // The template ended inside a precision, as in "100%.2": the tail is copied as it stands.
        if (j >= n) {
            out.append(pattern.mid(i));
            break;
        }
        const QChar conv = pattern[j].toLower();
        if (conv != QLatin1Char('s') && conv != QLatin1Char('d') && conv != QLatin1Char('g') &&
            conv != QLatin1Char('x')) {
            out.append(c);
            continue;
        }
        // A missing argument becomes an invalid QVariant, which gives empty text for %s and 0 for
        // the numeric conversions. Surplus arguments are ignored.
        const QVariant arg = next < args.size() ? args[next] : QVariant();
        ++next;
        if (conv == QLatin1Char('s')) {
            out.append(arg.toString());
        } else if (conv == QLatin1Char('d')) {
            out.append(QString::number(arg.toLongLong()));
        } else if (conv == QLatin1Char('g')) {
            out.append(Convert::FloatToStr(arg.toDouble()));
        } else {
            // A negative code shows its 32-bit pattern, as the platform's %x did.
            const quint32 v = quint32(arg.toLongLong());
            QString hex = QString::number(v, 16).toUpper();
            // With %.4x, 255 is FF padded to 00FF; longer text is not cut.
            if (precision > hex.size())
                hex.prepend(QString(precision - hex.size(), u'0'));
            out.append(hex);
        }
        i = j;
    }
    return out;
}
