/*
 * Runs a handler and turns whatever it throws into a false result, after passing the error to the
 * installed exception handler or, without one, to stderr. An error thrown by the exception handler
 * itself also ends on stderr.
 */
#include "Dispatch.h"

#include <cstdio>

namespace {
ExceptionHandler g_handler;

void report(const char* what) {
    std::fprintf(stderr, "unhandled error: %s\n", what);
}
}  // namespace

void SetExceptionHandler(ExceptionHandler handler) {
    g_handler = std::move(handler);
}

bool Dispatch(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Nothing may leave towards Qt, not even from the error display.
        try {
            if (g_handler) {
                g_handler(error);
            } else {
                // Thrown again so that the clauses below can read its text.
                std::rethrow_exception(error);
            }
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("unknown error");
        }
        return false;
    }
}
