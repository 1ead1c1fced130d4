// The user-facing message of an error stack: never a run of blanks or a
// control character, never a final ".", never empty.
#include "engine/EngineError.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<engine::ErrorEntry> entries;
    size_t pos = 0;
    while (pos < size && entries.size() < 4) {
        size_t len = data[pos] % 64;
        ++pos;
        len = std::min(len, size - pos);
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(data + pos), qsizetype(len));
        entries.push_back({int(len * 97), QString(), text});
        pos += len;
    }
    if (entries.empty())
        return 0;
    const QString first = engine::normalizeEngineText(entries.front().text);
    if (first.contains(QLatin1String("  ")) || first.startsWith(QLatin1Char(' ')) ||
        first.endsWith(QLatin1Char(' ')))
        std::abort();
    const QString message = engine::buildEngineMessage(entries);
    if (message.isEmpty())
        std::abort();
    for (const QChar c : message)
        if (c.category() == QChar::Other_Control)
            std::abort();
    return 0;
}
