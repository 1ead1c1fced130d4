/*
 * Packs table rows into byte blocks, so that most values cost a few bytes instead of a QVariant
 * each. A row is first encoded into a scratch buffer, locator first, either from a whole TableRow
 * or value by value between beginRow and endRow. store then copies it into a block, and m_rows
 * keeps the row order as references into the blocks. Values without a compact form stay as
 * QVariants in m_others, and the row holds their index. Replacing and erasing leave holes, which
 * are counted and later removed by rebuilding the store.
 */
#include "RowStore.h"

#include "Driver.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace engine {

// A row is the length of what follows, the number of values (the locator
// first), then each value: a tag and what the tag needs.
namespace {

// A tag fixes the type that comes back as well as the payload, so Int and LongLong have separate
// tags, and a null string differs from an empty one (kLatin1 with length 0). A new tag with a
// payload needs a case in put, readValue and skipValue alike; if skipValue lacks it, the values
// after it are read from the wrong place.
enum Tag : unsigned char {
    kInvalid,
    kInt64,   // zigzag varint
    kInt32,   // zigzag varint
    kDouble,  // 8 bytes
    kFalse,
    kTrue,
    kNullString,
    kLatin1,  // varint length, one byte per character
    kUtf16,   // varint length, two bytes per character
    kNullBytes,
    kBytes,  // varint length, the bytes
    kDate,   // zigzag varint of the Julian day
    kTime,   // varint of milliseconds since midnight
    kOther,  // varint index into the values kept as they are
};

// Blocks grow from small (a one-row result stays small) to this size.
constexpr std::size_t kFirstBlockSize = 1024;
constexpr std::size_t kBlockSize = 64 * 1024;
// Wasted space is reclaimed once it is both this large and larger than what is in use.
constexpr std::size_t kGarbageFloor = 1024 * 1024;
// Counted in slots of m_others, not in bytes.
constexpr std::size_t kOthersGarbageFloor = 4096;

// Interleaves the signs so that small negatives stay short as varints: 0, -1, 1, -2 become 0, 1,
// 2, 3. Written directly, -1 would take ten bytes.
quint64 zigzag(qint64 v) {
    return (static_cast<quint64>(v) << 1) ^ static_cast<quint64>(v >> 63);
}
qint64 unzigzag(quint64 v) {
    return static_cast<qint64>(v >> 1) ^ -static_cast<qint64>(v & 1);
}

// Seven bits per byte, lowest first; a set high bit says that another byte follows. The bytes 0xAC
// 0x02 give 0x2C + (2 << 7) = 300. p must be at the start of a varint and ends just past it.
quint64 readVarint(const unsigned char*& p) {
    quint64 value = 0;
    int shift = 0;
    while (*p & 0x80) {
        value |= quint64(*p++ & 0x7f) << shift;
        shift += 7;
    }
    return value | (quint64(*p++) << shift);
}

std::size_t varintSize(quint64 value) {
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

unsigned char* writeVarint(unsigned char* p, quint64 value) {
    while (value >= 0x80) {
        *p++ = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<unsigned char>(value);
    return p;
}

bool isLatin1(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return false;
    return true;
}

// Skips one value; returns its index into the kept values for kOther, else -1.
qint64 skipValue(const unsigned char*& p) {
    switch (*p++) {
        case kInt64:
        case kInt32:
        case kDate:
        case kTime:
            readVarint(p);
            return -1;
        case kDouble:
            p += sizeof(double);
            return -1;
        case kLatin1:
        case kBytes:
            // C++17 evaluates the right side first, so the length is added to a pointer that
            // readVarint has already moved past the length itself.
            p += readVarint(p);
            return -1;
        case kUtf16:
            p += 2 * readVarint(p);
            return -1;
        case kOther:
            return static_cast<qint64>(readVarint(p));
        default:
            return -1;
    }
}

// Works on its own copy of p, so a caller walking a row must call skipValue to move on. maxChars
// shortens text kept as kLatin1 or kUtf16 and copies no more than that; a negative value means no
// limit, and other tags ignore it.
QVariant readValue(const unsigned char* p, const std::vector<QVariant>& others,
                   qsizetype maxChars = -1) {
    const unsigned char tag = *p++;
    const auto textLength = [&](quint64 n) {
        return maxChars >= 0 && n > quint64(maxChars) ? maxChars : static_cast<qsizetype>(n);
    };
    switch (tag) {
        case kInt64:
            return QVariant(static_cast<qlonglong>(unzigzag(readVarint(p))));
        case kInt32:
            return QVariant(static_cast<int>(unzigzag(readVarint(p))));
        case kDouble: {
            double d;
            // The payload follows the tag at whatever byte that falls on, so it may not be aligned
            // for a direct double read.
            std::memcpy(&d, p, sizeof d);
            return QVariant(d);
        }
        case kFalse:
            return QVariant(false);
        case kTrue:
            return QVariant(true);
        case kNullString:
            return QVariant(QString());
        case kLatin1: {
            const qsizetype n = textLength(readVarint(p));
            return QVariant(QString::fromLatin1(reinterpret_cast<const char*>(p), n));
        }
        case kUtf16: {
            const qsizetype n = textLength(readVarint(p));
            QString text(n, Qt::Uninitialized);
            std::memcpy(text.data(), p, std::size_t(n) * 2);
            return QVariant(text);
        }
        case kNullBytes:
            return QVariant(QByteArray());
        case kBytes: {
            const auto n = static_cast<qsizetype>(readVarint(p));
            return QVariant(QByteArray(reinterpret_cast<const char*>(p), n));
        }
        case kDate:
            return QVariant(QDate::fromJulianDay(unzigzag(readVarint(p))));
        case kTime:
            return QVariant(QTime::fromMSecsSinceStartOfDay(static_cast<int>(readVarint(p))));
        case kOther:
            return others[readVarint(p)];
        default:
            return QVariant();
    }
}

}  // namespace

// Space is handed out from the front, and `used` never moves back. Rows are found by block number
// and offset, so m_blocks can grow without disturbing them.
struct RowStore::Block {
    std::unique_ptr<unsigned char[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
};

// Defaulted here because destroying or moving the blocks needs the complete Block type.
RowStore::RowStore() = default;
RowStore::~RowStore() = default;
RowStore::RowStore(RowStore&&) noexcept = default;
RowStore& RowStore::operator=(RowStore&&) noexcept = default;

void RowStore::clear() {
    *this = RowStore();
}

void RowStore::putVarint(quint64 value) {
    while (value >= 0x80) {
        m_scratch.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    m_scratch.push_back(static_cast<char>(value));
}

void RowStore::putString(const QString& text) {
    if (text.isNull()) {
        m_scratch.push_back(char(kNullString));
    } else if (isLatin1(text)) {
        m_scratch.push_back(char(kLatin1));
        putVarint(quint64(text.size()));
        for (const QChar c : text)
            m_scratch.push_back(static_cast<char>(c.unicode()));
    } else {
        m_scratch.push_back(char(kUtf16));
        putVarint(quint64(text.size()));
        m_scratch.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2);
    }
}

void RowStore::put(const QVariant& value) {
    ++m_scratchCount;
    if (!value.isValid()) {
        m_scratch.push_back(char(kInvalid));
        return;
    }
    switch (value.typeId()) {
        case QMetaType::LongLong:
            m_scratch.push_back(char(kInt64));
            putVarint(zigzag(value.toLongLong()));
            return;
        case QMetaType::Int:
            m_scratch.push_back(char(kInt32));
            putVarint(zigzag(value.toInt()));
            return;
        case QMetaType::Double: {
            const double d = value.toDouble();
            m_scratch.push_back(char(kDouble));
            m_scratch.append(reinterpret_cast<const char*>(&d), sizeof d);
            return;
        }
        case QMetaType::Bool:
            m_scratch.push_back(char(value.toBool() ? kTrue : kFalse));
            return;
        case QMetaType::QString:
            putString(value.toString());
            return;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            if (bytes.isNull()) {
                m_scratch.push_back(char(kNullBytes));
            } else {
                m_scratch.push_back(char(kBytes));
                putVarint(quint64(bytes.size()));
                m_scratch.append(bytes.constData(), std::size_t(bytes.size()));
            }
            return;
        }
        case QMetaType::QDate: {
            const QDate date = value.toDate();
            // An invalid date has no usable day number. It falls through to kOther and so comes
            // back as an invalid QDate, not as an empty QVariant; invalid times are treated the
            // same way.
            if (date.isValid()) {
                m_scratch.push_back(char(kDate));
                putVarint(zigzag(date.toJulianDay()));
                return;
            }
            break;
        }
        case QMetaType::QTime: {
            const QTime time = value.toTime();
            if (time.isValid()) {
                m_scratch.push_back(char(kTime));
                putVarint(quint64(time.msecsSinceStartOfDay()));
                return;
            }
            break;
        }
        default:
            break;
    }
    m_scratch.push_back(char(kOther));
    // The index must be written before the push: the current size is the slot that the value is
    // about to take.
    putVarint(m_others.size());
    m_others.push_back(value);
}

// Must come before the add calls of a row, since they append to whatever the scratch buffer holds.
// The first value added becomes the locator.
void RowStore::beginRow() {
    m_scratch.clear();
    m_scratchCount = 0;
}

void RowStore::addNull() {
    put(QVariant());
}

void RowStore::addInteger(qint64 value) {
    ++m_scratchCount;
    m_scratch.push_back(char(kInt64));
    putVarint(zigzag(value));
}

void RowStore::addDouble(double value) {
    put(QVariant(value));
}

void RowStore::addBool(bool value) {
    ++m_scratchCount;
    m_scratch.push_back(char(value ? kTrue : kFalse));
}

// ORs all bytes together to test for ASCII in one pass. ASCII bytes are identical in Latin-1, so
// such text is copied as it is, without building a QString.
void RowStore::addUtf8(const char* text, qsizetype size) {
    unsigned char high = 0;
    for (qsizetype i = 0; i < size; ++i)
        high |= static_cast<unsigned char>(text[i]);
    if (size <= 0 || (high & 0x80)) {
        // Not plain ASCII (or empty): exactly what QString makes of it.
        put(QVariant(QString::fromUtf8(text, size)));
        return;
    }
    ++m_scratchCount;
    m_scratch.push_back(char(kLatin1));
    putVarint(quint64(size));
    m_scratch.append(text, std::size_t(size));
}

void RowStore::addValue(const QVariant& value) {
    put(value);
}

void RowStore::endRow() {
    m_rows.push_back(store());
}

void RowStore::encode(const TableRow& row) {
    beginRow();
    put(row.locator);
    for (const QVariant& value : row.values)
        put(value);
}

// Writes the scratch row into the space of `into` if it fits there, else at the end of the last
// block. m_rows is left to the caller.
RowStore::Ref RowStore::store(const Ref* into) {
    const quint64 bodySize = varintSize(m_scratchCount) + m_scratch.size();
    const std::size_t size = varintSize(bodySize) + bodySize;
    if (size > std::numeric_limits<quint32>::max())
        throw std::length_error("row too large");
    Ref ref{};
    if (into && rowSize(*into) >= size) {
        // The tail left over counts as garbage now, because rowSize will report the new length
        // from here on. A 100-byte row replaced by one of 60 adds 40 here, and erasing it later
        // adds the other 60.
        m_garbage += rowSize(*into) - size;
        ref = *into;
    } else {
        if (into) {
            m_garbage += rowSize(*into);
        }
        if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < size) {
            Block block;
            // Capacities double from 1024 up to 65536 bytes; a row larger than that gets a block
            // of exactly its size. The unused end of the previous block is counted neither as used
            // nor as garbage.
            const std::size_t grown = m_blocks.empty()
                                          ? kFirstBlockSize
                                          : std::min(kBlockSize, 2 * m_blocks.back().capacity);
            block.capacity = std::max(grown, size);
            block.data.reset(new unsigned char[block.capacity]);
            m_blocks.push_back(std::move(block));
        }
        Block& block = m_blocks.back();
        ref = Ref{static_cast<quint32>(m_blocks.size() - 1), static_cast<quint32>(block.used)};
        block.used += size;
        m_used += size;
    }
    unsigned char* p = at(ref);
    p = writeVarint(p, bodySize);
    p = writeVarint(p, m_scratchCount);
    std::memcpy(p, m_scratch.data(), m_scratch.size());
    return ref;
}

unsigned char* RowStore::at(Ref ref) const {
    return m_blocks[ref.block].data.get() + ref.offset;
}

std::size_t RowStore::rowSize(Ref ref) const {
    const unsigned char* p = at(ref);
    const unsigned char* start = p;
    const quint64 body = readVarint(p);
    return std::size_t(p - start) + body;
}

// Must run while the row's bytes are still intact, as the indexes are found by walking them.
std::vector<std::size_t> RowStore::othersOf(Ref ref) const {
    std::vector<std::size_t> others;
    const unsigned char* p = at(ref);
    readVarint(p);
    const quint64 count = readVarint(p);
    for (quint64 i = 0; i < count; ++i) {
        const qint64 other = skipValue(p);
        if (other >= 0)
            others.push_back(std::size_t(other));
    }
    return others;
}

// The kept values of a row that went away are no longer needed.
void RowStore::release(const std::vector<std::size_t>& others) {
    // Slots are emptied but not removed, because other rows refer to m_others by position.
    for (const std::size_t other : others)
        m_others[other] = QVariant();
    m_othersGarbage += others.size();
}

TableRow RowStore::row(int index) const {
    const unsigned char* p = at(m_rows[std::size_t(index)]);
    readVarint(p);
    const quint64 count = readVarint(p);
    TableRow row;
    // Without this return, count - 1 below would wrap around to a huge reserve.
    if (count == 0)
        return row;
    row.locator = readValue(p, m_others);
    skipValue(p);
    row.values.reserve(count - 1);
    for (quint64 i = 1; i < count; ++i) {
        row.values.push_back(readValue(p, m_others));
        skipValue(p);
    }
    return row;
}

QVariant RowStore::locator(int index) const {
    return value(index, -1);
}

QVariant RowStore::value(int index, int column) const {
    return value(index, column, -1);
}

// Column -1 is the locator, so column n is value n + 1 of the row. With a locator and three
// values, count is 4: column 2 is the last one, and column 3 gives an invalid QVariant. The cost
// grows with the column, since the values before it are skipped one by one.
QVariant RowStore::value(int index, int column, qsizetype maxChars) const {
    const unsigned char* p = at(m_rows[std::size_t(index)]);
    readVarint(p);
    const quint64 count = readVarint(p);
    const quint64 wanted = quint64(qint64(column) + 1);
    if (column < -1 || wanted >= count)
        return QVariant();
    for (quint64 i = 0; i < wanted; ++i)
        skipValue(p);
    return readValue(p, m_others, maxChars);
}

void RowStore::append(const TableRow& row) {
    encode(row);
    m_rows.push_back(store());
}

// The bytes go wherever store puts them; only the reference is placed at index. An index equal to
// the row count appends.
void RowStore::insert(int index, const TableRow& row) {
    encode(row);
    const Ref ref = store();
    m_rows.insert(m_rows.begin() + index, ref);
}

void RowStore::replace(int index, const TableRow& row) {
    Ref& ref = m_rows[std::size_t(index)];
    // Nothing of the old row goes before the new one is in.
    const std::vector<std::size_t> others = othersOf(ref);
    encode(row);
    // store adds nothing to m_rows, so the reference stays valid across the call.
    ref = store(&ref);
    release(others);
    compactIfWasteful();
}

void RowStore::erase(int index) {
    const Ref ref = m_rows[std::size_t(index)];
    release(othersOf(ref));
    m_garbage += rowSize(ref);
    m_rows.erase(m_rows.begin() + index);
    compactIfWasteful();
}

// m_used includes the garbage, so m_used - m_garbage is what live rows occupy. With 3 MiB used,
// 1.6 MiB of garbage exceeds the remaining 1.4 and triggers a rebuild; 1.2 MiB does not. Either
// kind of waste is enough.
void RowStore::compactIfWasteful() {
    const bool bytes = m_garbage > kGarbageFloor && m_garbage > m_used - m_garbage;
    const bool others = m_othersGarbage > kOthersGarbageFloor &&
                        m_othersGarbage > m_others.size() - m_othersGarbage;
    if (!bytes && !others)
        return;
    // Decoding and appending each row in order keeps the row indexes but renumbers the kept values
    // and moves the bytes, so no Ref from before may be used afterwards. Both stores exist until
    // the move.
    RowStore fresh;
    fresh.m_rows.reserve(m_rows.size());
    for (int i = 0; i < size(); ++i)
        fresh.append(row(i));
    *this = std::move(fresh);
}

}  // namespace engine
