// Whatever text a row holds, only a plain identifier may come out of the
// check, and the statement built from it must hold nothing but the two names.
#include "forms/GeneratorLookup.h"

#include <cstdint>
#include <cstdlib>

static bool isPlain(const QString& s) {
    if (s.isEmpty())
        return false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (i == 0 ? !letter : !(letter || digit || c == '_'))
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString table = GeneratorLookup::CutAtFirstDot(GeneratorLookup::UpperCaseAscii(text));
    if (table.contains(QLatin1Char('.')))
        std::abort();
    for (const QString& candidate : {table, text}) {
        const auto plain = GeneratorLookup::PlainIdentifier(candidate);
        if (plain && !isPlain(*plain))
            std::abort();
        if (plain && candidate.trimmed() != *plain)
            std::abort();
        if (plain) {
            const QString sql = GeneratorLookup::MaxStatement(*plain, *plain);
            if (sql != QStringLiteral("SELECT MAX(") + *plain + QLatin1Char('.') + *plain +
                           QStringLiteral(") FROM ") + *plain)
                std::abort();
        }
    }
    return 0;
}
