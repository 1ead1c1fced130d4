// Whatever an alias file holds, reading it never fails, every section name is
// upper case, every key lower case, and a PATH always comes out absolute.
#include "engine/Engine.h"

#include <QDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto sections = engine::parseAliasText(text, QStringLiteral("/srv/aliases"));
    for (const auto& [name, params] : sections) {
        if (name != name.toUpper())
            std::abort();
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            if (it.key() != it.key().toLower() || it.key().isEmpty())
                std::abort();
            if (it.key() == QLatin1String("path") && !it.value().isEmpty() &&
                !QDir::isAbsolutePath(it.value()))
                std::abort();
            if (it.key() == QLatin1String("driver") && it.value() != it.value().toUpper())
                std::abort();
        }
    }
    return 0;
}
