/*
 * Drives the numeric conversions and the Format message builder through tables of inputs and
 * expected results. Where a conversion returns an optional, std::nullopt means the input is
 * refused, not clamped or wrapped. Money is a qint64 counting ten-thousandths, so 2.5 is 25000.
 * The tests call free functions and share no state, so their order does not matter, and each loop
 * streams its input into the failure message to identify the failing row.
 */
#include "classlib/Convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Convert::StrToInt32;

// Leading spaces and tabs are skipped, but a trailing space fails the whole text. A sign is taken
// before decimal digits and refused before $. Hex digits are a bit pattern of up to 32 bits, so
// $FFFFFFFF is -1, while the decimal 2147483648 is out of range.
TEST(StrToInt32, Cases) {
    struct Case {
        const char* text;
        // The lowest value is spelled -2147483647 - 1 in the rows because 2147483648 does not fit
        // an int, and negating it would give a wider type.
        std::optional<qint32> want;
    } cases[] = {
        {"41", 41},
        {"   41", 41},
        {"\t 7", 7},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", qint32(-2147483647 - 1)},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$FF", 255},
        {"$ff", 255},
        {"  $7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$80000000", qint32(-2147483647 - 1)},
        {"$000000001", 1},  // leading zeros do not count against the eight digits
        {"$100000000", std::nullopt},
        {"$", std::nullopt},
        {"$G", std::nullopt},
        {"-$1", std::nullopt},
        {"41 ", std::nullopt},
        {"41x", std::nullopt},
        {"4 1", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToInt32(QString::fromUtf8(c.text)), c.want) << '"' << c.text << '"';
}

TEST(StrToInt64, Edges) {
    EXPECT_EQ(Convert::StrToInt64(QStringLiteral("9223372036854775807")),
              Q_INT64_C(9223372036854775807));
    EXPECT_EQ(Convert::StrToInt64(QStringLiteral("-9223372036854775808")),
              std::numeric_limits<qint64>::min());
    EXPECT_EQ(Convert::StrToInt64(QStringLiteral("9223372036854775808")), std::nullopt);
    // Only sixteen hex digits reach the sign bit here. Eight do not, so $FFFFFFFF stays 4294967295
    // where StrToInt32 gives -1.
    EXPECT_EQ(Convert::StrToInt64(QStringLiteral("$FFFFFFFFFFFFFFFF")), -1);
    EXPECT_EQ(Convert::StrToInt64(QStringLiteral("$FFFFFFFF")), Q_INT64_C(4294967295));
}

// The range applies to the rounded result: 2147483647.4 goes down and fits, 2147483647.5 ties to
// the even 2147483648 and does not, and -2147483648.5 ties back to the lowest value.
TEST(RoundToInt32, HalfToEvenAndRange) {
    struct Case {
        double value;
        std::optional<qint32> want;
    } cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.5, 0},
        {1.5, 2},
        {2.4999, 2},
        {2.5001, 3},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {2147483647.5, std::nullopt},  // rounds to 2^31
        {-2147483648.0, qint32(-2147483647 - 1)},
        {-2147483648.5, qint32(-2147483647 - 1)},  // even
        {-2147483649.0, std::nullopt},
        {1e300, std::nullopt},
        {NAN, std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert::RoundToInt32(c.value), c.want) << c.value;
}

// Ties are judged on the decimal digits as written: 12.34565 is 123456.5 units and goes to the
// even 123456, while 0.00005000001 is just over half a unit and becomes 1. Long runs of zeros must
// not count as overflow.
TEST(Money, FourPlacesAndRange) {
    struct Case {
        const char* text;
        std::optional<qint64> want;
    } cases[] = {
        {"12.34567", 123457},
        {"12.34565", 123456},  // half to even at the fourth place
        {"12.34575", 123458},
        {"-1.00005", -10000},
        {"0.00005000001", 1},
        {"3", 30000},
        {".5", 5000},
        {"1e3", 10000000},
        {"1.5E-2", 150},
        {"922337203685477.5807", Q_INT64_C(9223372036854775807)},
        {"-922337203685477.5807", -Q_INT64_C(9223372036854775807)},
        {"922337203685477.5808", std::nullopt},
        {"922337203685477.58074", Q_INT64_C(9223372036854775807)},
        {"1e15", std::nullopt},
        {"00000000000000000000000001", 10000},
        {"0.0000000000000000000000001", 0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert::DecimalToMoney(QString::fromUtf8(c.text)), c.want) << c.text;

    EXPECT_EQ(Convert::DoubleToMoney(2.5), 25000);
    EXPECT_EQ(Convert::DoubleToMoney(-1.23456), -12346);
    // 1e15 would be 1e19 units, above the qint64 limit of about 9.22e18.
    EXPECT_EQ(Convert::DoubleToMoney(1e15), std::nullopt);
    EXPECT_EQ(Convert::DoubleToMoney(NAN), std::nullopt);

    // Dropping the four places also rounds ties to even: 25000 and 35000 give 2 and 4, while 25001
    // is past the tie and gives 3.
    EXPECT_EQ(Convert::MoneyToInt32(25000), 2);
    EXPECT_EQ(Convert::MoneyToInt32(35000), 4);
    EXPECT_EQ(Convert::MoneyToInt32(-25000), -2);
    EXPECT_EQ(Convert::MoneyToInt32(-35000), -4);
    EXPECT_EQ(Convert::MoneyToInt32(25001), 3);
    // This is 2147483647.4999, the last amount that still rounds down into range; one unit more is
    // a tie whose even neighbour is 2147483648.
    EXPECT_EQ(Convert::MoneyToInt32(Q_INT64_C(21474836474999)), 2147483647);
    EXPECT_EQ(Convert::MoneyToInt32(Q_INT64_C(21474836475000)), std::nullopt);
    EXPECT_EQ(Convert::MoneyToInt32(Q_INT64_C(9223372036854775807)), std::nullopt);
}

// Whole numbers print in full even at sixteen digits, 1.5e20 switches to an exponent, and 1/3
// stops at fifteen digits. The .4 in %.4x is a minimum, so 10 is padded to 000A while -1 shows all
// eight digits. An argument that is not supplied prints as nothing.
TEST(Format, Cases) {
    struct Case {
        const char* pattern;
        QVariantList args;
        const char* want;
    } cases[] = {
        {"Field '%s' must have a value", {QStringLiteral("GEN")}, "Field 'GEN' must have a value"},
        {"%g is not a valid value for field '%s'. The allowed range is %g to %g",
         {40000.0, QStringLiteral("S"), -32768.0, 32767.0},
         "40000 is not a valid value for field 'S'. The allowed range is -32768 to 32767"},
        {"%g", {2147483648.0}, "2147483648"},
        {"%g", {-9.0e15}, "-9000000000000000"},
        {"%g", {2.5}, "2.5"},
        {"%g", {0.1}, "0.1"},
        {"%g", {1.0 / 3}, "0.333333333333333"},
        {"%g", {1.5e20}, "1.5e+20"},
        {"%d", {qint64(-12)}, "-12"},
        {"Engine error $%.4x", {0x2101}, "Engine error $2101"},
        {"Engine error $%.4x", {10}, "Engine error $000A"},
        {"$%.4x", {-1}, "$FFFFFFFF"},
        {"100%% %s", {QStringLiteral("done")}, "100% done"},
        {"'%s' and '%s'", {QStringLiteral("a")}, "'a' and ''"},
        {"no args %", {}, "no args %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.pattern), c.args).toStdString(), c.want) << c.pattern;
}
