#include "Dispatch.h"

#include <cstdio>

namespace {
ExceptionHandler g_handler;
}

void SetExceptionHandler(ExceptionHandler handler) { g_handler = std::move(handler); }

bool Dispatch(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        if (g_handler) {
            try {
                g_handler(std::current_exception());
            } catch (...) {
                std::fputs("error display failed\n", stderr);
            }
        }
        return false;
    }
}
