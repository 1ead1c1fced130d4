/*
 * Builds the exceptions and stores their UTF-8 text up front for what().
 */
#include "Exceptions.h"

// m_utf8 is made from m_message, so m_message must stay declared first.
Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

EDBEngineError::EDBEngineError(const engine::EngineError& error)
    : EDatabaseError(error.message()), m_errors(error.entries()) {}
