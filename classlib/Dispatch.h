#pragma once

#include <exception>
#include <functional>

// Qt must never see a C++ exception leave a slot, so every event the class
// library hands to a program's handler goes through Dispatch: whatever the
// handler lets out goes to the exception handler (the application's default
// error display) and the message loop goes on.
using ExceptionHandler = std::function<void(std::exception_ptr)>;

void SetExceptionHandler(ExceptionHandler handler);
// Returns false when the handler raised (and the error was shown).
bool Dispatch(const std::function<void()>& handler);
