/*
 * Turns a stack of error entries into one message. EngineError builds it once, on construction,
 * and keeps the UTF-8 form too, so the pointer from what() stays good while the exception lives.
 */
#include "EngineError.h"

#include <QStringList>

namespace engine {

QString normalizeEngineText(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            if (!inRun)
                out.append(QLatin1Char(' '));
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    out = out.trimmed();
    if (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    // "text. ." would otherwise leave a blank at the end
    return out.trimmed();
}

QString buildEngineMessage(const std::vector<ErrorEntry>& entries) {
    QString message;
    QStringList taken;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry left without text shows the low 16 bits of its code: 10 gives "Engine error
        // $000a".
        QString text = normalizeEngineText(entries[i].text);
        if (text.isEmpty())
            text = QStringLiteral("Engine error $%1")
                       .arg(static_cast<uint>(entries[i].code) & 0xffffu, 4, 16, QLatin1Char('0'));
        if (i == 0) {
            message = text;
        } else if (!taken.contains(text)) {
            // Filling both places in one call keeps a "%2" inside an error text from being taken
            // for a place.
            message = QStringLiteral("%1. %2").arg(message, text);
        } else {
            continue;
        }
        taken.append(text);
    }
    return message;
}

// Each member is built from the one before, so their order in the class matters.
EngineError::EngineError(std::vector<ErrorEntry> entries)
    : m_entries(std::move(entries)),
      m_message(buildEngineMessage(m_entries)),
      m_utf8(m_message.toUtf8()) {}

EngineError::EngineError(int code, const QString& text, const QString& sqlState)
    : EngineError(std::vector<ErrorEntry>{ErrorEntry{code, sqlState, text}}) {}

}  // namespace engine
