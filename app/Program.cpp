/*
 * Runs a program from start-up to exit code in two guarded stages: first the start, the forms and
 * the message loop, then Finish(), which is reached even when the first stage throws.
 */
#include "Program.h"

#include "classlib/TApplication.h"
#include "forms/About.h"
#include "forms/MainForm.h"
#include "forms/MainIcon.h"

#include <QApplication>

#include <exception>

int VorlaneMain(const Edition& edition, const QString& moduleFileName) {
    Edition::setCurrent(edition);
    TApplication application(moduleFileName);
    // Every window without an icon of its own shows the application's.
    QApplication::setWindowIcon(MainIcon());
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
    // A guard of its own, so a failure while finishing is also shown and turns 0 into 1.
    try {
        application.Finish();
    } catch (...) {
        application.ShowFatalException(std::current_exception());
        exitCode = 1;
    }
    return exitCode;
}
