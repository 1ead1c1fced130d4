#pragma once

#include "classlib/Edition.h"

#include <QString>

// The main routine of both programs: starts the platform, makes the main form
// and the about box, runs the message loop and ends the program. Returns the
// exit code: 0 after a normal end, 1 when start-up fails. `moduleFileName` is
// the program's file (empty: the running one); it names the application.
int VorlaneMain(const Edition& edition, const QString& moduleFileName = QString());
