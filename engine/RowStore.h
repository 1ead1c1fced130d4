#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct TableRow;

// The rows a dataset keeps in memory, each packed into large blocks of bytes
// instead of a QVariant per value: a table of many short rows then costs
// little more than its values, and reading it allocates once per block
// rather than several times per row. Every value comes back as the QVariant
// that went in, of the same type (a null string stays null, an empty one
// empty); values of kinds without a packed form are kept as they are.
class RowStore {
public:
    RowStore();
    ~RowStore();
    RowStore(RowStore&&) noexcept;
    RowStore& operator=(RowStore&&) noexcept;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    int size() const { return static_cast<int>(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    void clear();

    TableRow row(int index) const;
    QVariant locator(int index) const;
    // An invalid QVariant for a column the row has no value for.
    QVariant value(int index, int column) const;
    // The same, but a text longer than `maxChars` comes back as its first
    // `maxChars` characters: what a cell shows costs no more than the cell,
    // however long the stored value is.
    QVariant value(int index, int column, qsizetype maxChars) const;

    void append(const TableRow& row);
    void insert(int index, const TableRow& row);
    void replace(int index, const TableRow& row);
    void erase(int index);

    // Appends a row value by value, without a QVariant for each, for a driver
    // reading rows straight into the store: beginRow(), the locator, the
    // values, endRow().
    void beginRow();
    void addNull();
    void addInteger(qint64 value);
    void addDouble(double value);
    void addBool(bool value);
    // UTF-8 text, stored as QString::fromUtf8(text, size) would give it.
    void addUtf8(const char* text, qsizetype size);
    void addValue(const QVariant& value);
    void endRow();

private:
    struct Ref {
        quint32 block;
        quint32 offset;
    };
    struct Block;

    void encode(const TableRow& row);
    void put(const QVariant& value);
    void putString(const QString& text);
    void putVarint(quint64 value);
    // Copies the encoded row into the blocks: a slot of its own, or `into` when it fits there.
    Ref store(const Ref* into = nullptr);
    unsigned char* at(Ref ref) const;
    std::size_t rowSize(Ref ref) const;
    std::vector<std::size_t> othersOf(Ref ref) const;
    void release(const std::vector<std::size_t>& others);
    void compactIfWasteful();

    std::vector<Ref> m_rows;
    std::vector<Block> m_blocks;
    std::vector<QVariant> m_others;  // values without a packed form
    std::string m_scratch;           // the row being encoded, without its header
    quint64 m_scratchCount = 0;
    std::size_t m_used = 0;     // bytes of rows in the blocks
    std::size_t m_garbage = 0;  // bytes of rows replaced or erased, still in the blocks
    std::size_t m_othersGarbage = 0;
};

}  // namespace engine
