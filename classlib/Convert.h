#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// The platform's conversions, free of datasets and widgets.
namespace Convert {

// Any blanks first, then decimal digits after an optional "+" or "-" within
// the 32-bit range, or "$" and at most eight hexadecimal digits taken as a
// two's-complement pattern. Nothing may follow. No value otherwise.
std::optional<qint32> StrToInt32(const QString& text);

// The same rules for 64 bits.
std::optional<qint64> StrToInt64(const QString& text);

// Round half to even; no value when the result is outside the 32-bit range
// (or the input is not a number).
std::optional<qint32> RoundToInt32(double value);

// Money: a value held as ten-thousandths, within +-922337203685477.5807.
// Rounds half to even at the fourth decimal place; no value when out of range.
std::optional<qint64> DoubleToMoney(double value);
// The same from decimal text ("-12.34567", "+3", ".5", "1e3"). No value for
// text that is no decimal number or out of range.
std::optional<qint64> DecimalToMoney(const QString& text);
// Ten-thousandths rounded half to even to a whole number, when it fits 32 bits.
std::optional<qint32> MoneyToInt32(qint64 money);

// Floating-point text, as printf's %g with 15 significant digits, but never
// with an exponent for a whole number that fits 64 bits.
QString FloatToStr(double value);

}  // namespace Convert

// printf-like formatting of the platform's message templates: "%s", "%d",
// "%g" (as FloatToStr), "%x" with an optional precision ("%.4x", upper case),
// and "%%".
QString Format(const QString& pattern, const QVariantList& args);
