/*
 * Checks that the row store gives back exactly what was put in, whichever way a row enters it: as
 * a whole TableRow, value by value between beginRow and endRow, or straight from a table read by
 * the engine. Each test builds a store, changes it, and hands the rows it expects to expectRow,
 * which reads them through every accessor and compares with same. That comparison is stricter than
 * QVariant's own equality, because a changed type or a lost null would otherwise pass unnoticed.
 * Only the last test needs a database and a running engine; the others work in memory.
 */
#include "engine/Driver.h"
#include "engine/Engine.h"
#include "engine/RowStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using engine::RowStore;
using engine::TableRow;

namespace {

// The same value: same type, same null-ness, same content (NaN included).
::testing::AssertionResult same(const QVariant& a, const QVariant& b) {
    // Names the type and the null-ness as well as the text, since two values that differ only in
    // those would print alike.
    const auto describe = [](const QVariant& v) {
        return std::string(v.typeName() ? v.typeName() : "invalid") +
               (v.isNull() ? " null " : " ") + v.toString().toStdString();
    };
    // Type and null-ness are compared first because QVariant's == may convert between numeric
    // types and treats a null QString as equal to an empty one.
    bool equal = a.isValid() == b.isValid() && a.typeId() == b.typeId() && a.isNull() == b.isNull();
    if (equal && a.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        // Comparing the bytes lets a NaN match itself and keeps -0.0 apart from 0.0; == on doubles
        // would do the opposite in both cases.
        equal = std::memcmp(&x, &y, sizeof x) == 0;
    } else if (equal) {
        equal = a == b;
    }
    if (equal)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(a) << " came back as " << describe(b);
}

// Reads one row in three ways, by locator(), row() and value(), so that they cannot disagree
// unnoticed. The index goes into the trace because callers run this in loops.
void expectRow(const RowStore& store, int index, const TableRow& expected) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(same(store.locator(index), expected.locator));
    const TableRow back = store.row(index);
    EXPECT_TRUE(same(back.locator, expected.locator));
    // The sizes must agree before the loop indexes both vectors. A failure here leaves only this
    // helper, and the calling test goes on with its next row.
    ASSERT_EQ(back.values.size(), expected.values.size());
    for (std::size_t c = 0; c < expected.values.size(); ++c) {
        EXPECT_TRUE(same(back.values[c], expected.values[c])) << "column " << c;
        EXPECT_TRUE(same(store.value(index, int(c)), expected.values[c])) << "column " << c;
    }
    // A column just past the last one must give an invalid QVariant. For the row without values
    // this asks for column 0.
    EXPECT_FALSE(store.value(index, int(expected.values.size())).isValid());
}

TEST(RowStore, EveryValueComesBackAsItWent) {
    const QByteArray big(200 * 1024, 'x');  // larger than a block
    const std::vector<QVariant> values = {
        QVariant(),
        QVariant(qint64(0)),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(std::numeric_limits<qint64>::max()),
        QVariant(-7),
        QVariant(std::numeric_limits<int>::min()),
        QVariant(2.5),
        QVariant(-0.0),
        QVariant(std::nan("")),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(true),
        QVariant(false),
        QVariant(QString()),
        QVariant(QString::fromLatin1("")),
        QVariant(QStringLiteral("ORDERS")),
        QVariant(QStringLiteral("\u00e9t\u00e9")),            // Latin-1
        QVariant(QStringLiteral("\u65e5\u672c \U0001F600")),  // neither
        QVariant(QByteArray()),
        QVariant(QByteArray("")),
        QVariant(QByteArray("\0\1\2", 3)),
        QVariant(big),
        QVariant(QDate(2024, 1, 2)),
        QVariant(QDate(-4713, 1, 1)),
        QVariant(QDate()),
        QVariant(QTime(23, 59, 59, 999)),
        QVariant(QTime()),
        QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
        QVariant(QVariantList{QStringLiteral("A"), qint64(1)}),
        QVariant(qulonglong(5)),
        QVariant(1.5f),
    };
    RowStore store;
    // One row holding every kind side by side shows that values of different lengths do not
    // disturb their neighbours.
    const TableRow all{QVariant(qint64(42)), values};
    store.append(all);
    for (const QVariant& v : values)  // each on its own, as a locator too
        store.append(TableRow{v, {v}});
    store.append(TableRow{});
    // Two more than the values: the combined row at index 0 and the row with neither locator nor
    // values at the end. Value i therefore sits in row i + 1.
    ASSERT_EQ(store.size(), int(values.size()) + 2);
    expectRow(store, 0, all);
    for (std::size_t i = 0; i < values.size(); ++i)
        expectRow(store, int(i) + 1, TableRow{values[i], {values[i]}});
    expectRow(store, store.size() - 1, TableRow{});
}

TEST(RowStore, TextAddedAsUtf8IsWhatQStringMakesOfIt) {
    // The sizes are passed along explicitly, so the text with a NUL inside must keep all 10 bytes:
    // 3, the NUL, then 6. The bytes that are not valid UTF-8 must become whatever
    // QString::fromUtf8 puts in their place.
    const QByteArray texts[] = {"",
                                "ORDERS",
                                "\xc3\xa9t\xc3\xa9",
                                "\xe6\x97\xa5",
                                "bad \xff\xfe",
                                QByteArray("nul\0inside", 10)};
    RowStore store;
    for (const QByteArray& text : texts) {
        store.beginRow();
        // The first value added after beginRow is the row's locator; those after it are the
        // columns in order. That is why -1 is expected as the locator and the text as column 0.
        store.addInteger(-1);
        store.addUtf8(text.constData(), text.size());
        store.addNull();
        store.addBool(true);
        store.addDouble(0.25);
        store.endRow();
    }
    for (int i = 0; i < store.size(); ++i)
        expectRow(store, i,
                  TableRow{QVariant(qint64(-1)),
                           {QVariant(QString::fromUtf8(texts[i].constData(), texts[i].size())),
                            QVariant(), QVariant(true), QVariant(0.25)}});
}

TEST(RowStore, APrefixReadCutsOnlyTextsLongerThanAsked) {
    RowStore store;
    // Both texts are longer than the 4097 characters asked for below. One fits in Latin-1 and the
    // other does not, so the cut has to count characters and not bytes in either form.
    const QString latin1(10000, QLatin1Char('W'));
    const QString wide = QString(9000, QChar(0x20AC));
    store.append(TableRow{QVariant(qint64(1)),
                          {latin1, wide, QStringLiteral("short"), QString(), qint64(123456789)}});
    const struct {
        int column;
        QVariant expected;
    } cases[] = {
        {0, QString(4097, QLatin1Char('W'))},
        {1, QString(4097, QChar(0x20AC))},
        {2, QStringLiteral("short")},
        {3, QString()},
        {4, qint64(123456789)},  // not text: never cut
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(c.expected, store.value(0, c.column, 4097))) << "column " << c.column;
        // A limit of -1 means no limit, the same as leaving the argument out.
        EXPECT_TRUE(same(store.value(0, c.column), store.value(0, c.column, -1)));
    }
    EXPECT_EQ(store.value(0, 0).toString(), latin1);  // the stored value stays whole
}

TEST(RowStore, RowsAreInsertedReplacedAndErasedInPlace) {
    // Row n carries n as its locator and n * 10 in its second column, so a row that lands at the
    // wrong index is recognised by its numbers too.
    const auto rowOf = [](int n, const QString& text) {
        return TableRow{QVariant(qint64(n)), {QVariant(text), QVariant(qint64(n * 10))}};
    };
    RowStore store;
    for (int i = 0; i < 5; ++i)
        store.append(rowOf(i, QStringLiteral("row %1").arg(i)));
    store.insert(0, rowOf(100, QStringLiteral("first")));
    store.insert(3, TableRow{QVariant(), {QVariant(), QVariant()}});  // a new, empty row
    store.replace(1, rowOf(0, QStringLiteral("shorter")));            // fits where it was
    store.replace(2, rowOf(1, QString(300, QLatin1Char('L'))));       // does not
    // At this point the order is first, 0, 1, empty, 2, 3, 4, so index 6 is row 4. Erasing index 0
    // before it would shift the rows down and leave no index 6.
    store.erase(6);
    store.erase(0);

    const std::vector<TableRow> expected = {
        rowOf(0, QStringLiteral("shorter")), rowOf(1, QString(300, QLatin1Char('L'))),
        TableRow{QVariant(), {QVariant(), QVariant()}}, rowOf(2, QStringLiteral("row 2")),
        rowOf(3, QStringLiteral("row 3"))};
    ASSERT_EQ(store.size(), int(expected.size()));
    for (int i = 0; i < store.size(); ++i)
        expectRow(store, i, expected[std::size_t(i)]);

    // The store must be usable again after clear(), with indexes starting from 0.
    store.clear();
    EXPECT_TRUE(store.empty());
    store.append(rowOf(7, QStringLiteral("again")));
    expectRow(store, 0, rowOf(7, QStringLiteral("again")));
}

TEST(RowStore, ManyReplacementsReclaimTheirSpaceAndKeepEveryRow) {
    // Rows grow (and so move) and shrink as they are replaced, and so do their
    // kept values: enough waste for the store to reclaim it several times.
    RowStore store;
    // The text length runs from 1 to 500 characters and starts over, while the letter depends on
    // the row, so bytes taken from another row would show up in the comparison.
    const auto rowOf = [](int row, int round) {
        return TableRow{QVariant(qint64(row)),
                        {QVariant(QString(round % 500 + 1, QLatin1Char('a' + row % 26))),
                         QVariant(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(round))}};
    };
    for (int row = 0; row < 10; ++row)
        store.append(rowOf(row, 0));
    for (int round = 1; round < 20000; ++round)
        store.replace(round % 10, rowOf(round % 10, round));
    // Row r is last replaced in the highest round below 20000 that ends in its digit, which is
    // 19990 + r: row 3 in round 19993, for example.
    for (int row = 0; row < 10; ++row)
        expectRow(store, row, rowOf(row, 19990 + row));
}

TEST(RowStore, ATableReadIntoTheStoreHasTheRowsOfAPlainRead) {
    TempDir tmp;
    const QString path = tmp.path(QStringLiteral("kinds.db"));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // The rows of V cover ordinary values, extremes with text that does not parse as its declared
    // type, NULL in every column, and values whose storage class differs from the declaration. W
    // has no rowid and gets its keys out of order, so locators and row order are compared there as
    // well.
    ASSERT_EQ(
        sqlite3_exec(raw,
                     "CREATE TABLE V (I INTEGER, R REAL, S CHAR(10), E TEXT, BL BLOB, DA DATE,"
                     " TI TIME, DT DATETIME, B BOOLEAN, N NUMERIC(10,2));"
                     "INSERT INTO V VALUES (1, 2.5, 'ascii', '\xc3\xa9t\xc3\xa9', x'00ff', "
                     " '2024-02-29', '23:59:58', '2024-02-29 23:59:58', 1, 12.5),"
                     " (-9223372036854775808, -0.0, '', 'bad date', x'', 'someday', '25:00',"
                     " 'soon', 'true', 'x'),"
                     " (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
                     " ('text in I', 7, 8, 9, 'text blob', 2, 3, 4, 0, 5);"
                     "CREATE TABLE W (K TEXT NOT NULL, V INTEGER, PRIMARY KEY (K)) WITHOUT ROWID;"
                     "INSERT INTO W VALUES ('b', 2), ('a', 1);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);

    engine::EngineConfig config;
    config.aliasFiles = {tmp.path(QStringLiteral("none.ini"))};
    engine::Engine::instance().start(config);
    engine::Database& db =
        engine::Engine::instance().connect(path, engine::OpenMode::OpenExisting, true, nullptr);
    for (const char* table : {"V", "W"}) {
        SCOPED_TRACE(table);
        // The plain read serves as the reference: whatever it makes of an odd value, the store
        // must hold the same.
        const engine::TableData plain = db.openTable(QString::fromLatin1(table));
        RowStore store;
        // The rows go into the store, and the returned TableData carries just the table name and
        // the columns.
        const engine::TableData shape = db.openTableInto(QString::fromLatin1(table), store);
        EXPECT_TRUE(shape.rows.empty());
        EXPECT_EQ(shape.table, plain.table);
        ASSERT_EQ(shape.columns.size(), plain.columns.size());
        for (std::size_t c = 0; c < plain.columns.size(); ++c)
            EXPECT_EQ(shape.columns[c].kind, plain.columns[c].kind) << c;
        ASSERT_EQ(store.size(), int(plain.rows.size()));
        for (int r = 0; r < store.size(); ++r)
            expectRow(store, r, plain.rows[std::size_t(r)]);
    }
    engine::Engine::instance().stop();
}

}  // namespace
