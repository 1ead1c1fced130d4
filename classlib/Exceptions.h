#pragma once

#include "Convert.h"  // Format
#include "engine/EngineError.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

// The platform's exception classes. Every error the program shows derives from
// Exception; ClassName() is what the last-resort handler prints.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override = default;

    const QString& Message() const { return m_message; }
    virtual const char* ClassName() const { return "Exception"; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define VORLANE_EXCEPTION(Name, Base)                            \
    class Name : public Base {                                   \
    public:                                                      \
        using Base::Base;                                        \
        const char* ClassName() const override { return #Name; } \
    };

VORLANE_EXCEPTION(EDatabaseError, Exception)
VORLANE_EXCEPTION(EConvertError, Exception)
VORLANE_EXCEPTION(EListError, Exception)
VORLANE_EXCEPTION(EInvalidOp, Exception)
VORLANE_EXCEPTION(EInvalidOperation, Exception)
VORLANE_EXCEPTION(EResNotFound, Exception)
// A value outside the range that a field allows.
VORLANE_EXCEPTION(ERangeError, EDatabaseError)

// Every failure that the database engine reports.
class EDBEngineError : public EDatabaseError {
public:
    explicit EDBEngineError(const engine::EngineError& error);
    const char* ClassName() const override { return "EDBEngineError"; }
    const std::vector<engine::ErrorEntry>& Errors() const { return m_errors; }
    int ErrorCode() const { return m_errors.empty() ? 0 : m_errors.front().code; }

private:
    std::vector<engine::ErrorEntry> m_errors;
};

// Runs an engine call and turns an engine::EngineError into EDBEngineError.
template <typename F>
decltype(auto) engineCall(F&& f) {
    try {
        return f();
    } catch (const engine::EngineError& e) {
        throw EDBEngineError(e);
    }
}
