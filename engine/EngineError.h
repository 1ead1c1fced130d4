#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

namespace engine {

// One entry of the engine's error stack. `code` is the driver's numeric code
// (SQLite's extended result code; 0 where the driver has none), `sqlState`
// the PostgreSQL SQLSTATE where there is one.
struct ErrorEntry {
    int code = 0;
    QString sqlState;
    QString text;
};

// Runs of blanks and control characters become one blank, the ends are
// trimmed and a final "." goes.
QString normalizeEngineText(const QString& text);

// The user-facing message of an error stack: the first entry's text, or
// "Engine error $%.4x" where it has none; later entries whose text differs
// from every text already taken are appended as "%s. %s".
QString buildEngineMessage(const std::vector<ErrorEntry>& entries);

// Every failure that the engine or a driver reports.
class EngineError : public std::exception {
public:
    explicit EngineError(std::vector<ErrorEntry> entries);
    EngineError(int code, const QString& text, const QString& sqlState = QString());

    const std::vector<ErrorEntry>& entries() const { return m_entries; }
    int code() const { return m_entries.empty() ? 0 : m_entries.front().code; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    std::vector<ErrorEntry> m_entries;
    QString m_message;
    QByteArray m_utf8;
};

// Engine-level codes for failures the core itself finds (no driver involved).
enum CoreCode : int {
    kUnknownAlias = 0x2101,
    kAliasFile = 0x2102,
    kNoDriver = 0x2103,
    kBadDriver = 0x2104,
    kNotStarted = 0x2105,
    // A server that did not answer within the connection's bound.
    kNoAnswer = 0x2106,
};

}  // namespace engine
