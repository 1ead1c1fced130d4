/*
 * Sets the current edition before the TApplication is built, then carries the program from
 * start-up through the message loop to Finish. Finish runs even when an earlier step threw, and
 * either failure is shown and gives exit code 1.
 */
#include "Program.h"

#include "classlib/TApplication.h"
#include "forms/About.h"
#include "forms/MainForm.h"

#include <exception>

int VorlaneMain(const Edition& edition, const QString& moduleFileName) {
    Edition::setCurrent(edition);
    TApplication application(moduleFileName);
    int exitCode = 0;
    try {
        if (edition.engineAtStartup)
            application.StartEngine();
        else
            application.Initialize();
        application.CreateForm(Form1);
        application.CreateForm(AboutBox);
        application.Run();
    } catch (...) {
        application.ShowFatalException(std::current_exception());
        exitCode = 1;
    }
    // A block of its own, so that an exception from Finish is shown as well instead of leaving the
    // function.
    try {
        application.Finish();
    } catch (...) {
        application.ShowFatalException(std::current_exception());
        exitCode = 1;
    }
    return exitCode;
}
