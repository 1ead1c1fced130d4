/*
 * Builds the two sets of program settings and holds the one in force, which starts as vorlane32.
 * The cut functions apply the limits of the edition they are called on, not those of the current
 * one.
 */
#include "Edition.h"

namespace {
Edition makeVorlane32() {
    Edition e;
    e.program = QStringLiteral("vorlane32");
    e.openDatasetRefusal = QStringLiteral("Cannot perform this operation on an open dataset");
    return e;
}

Edition makeVorlane() {
    Edition e;
    e.program = QStringLiteral("vorlane");
    e.engineAtStartup = true;
    e.textLimit = 255;
    e.databaseNameLimit = 79;
    e.errorCaptionLimit = 63;
    e.errorTextLimit = 255;
    e.bcdRoundsToMoney = false;
    e.openReadOnly = false;
    e.openDatasetRefusal = QStringLiteral("Cannot perform this operation on an open database");
    return e;
}

Edition g_current = makeVorlane32();
}  // namespace

const Edition& Edition::vorlane32() {
    static const Edition e = makeVorlane32();
    return e;
}

const Edition& Edition::vorlane() {
    static const Edition e = makeVorlane();
    return e;
}

const Edition& Edition::current() {
    return g_current;
}
// Copies the values into the one current object, so references obtained earlier from current() see
// the new settings too.
void Edition::setCurrent(const Edition& edition) {
    g_current = edition;
}

// With a limit of 255, a text of 300 characters keeps its first 255; with a limit of 0 it stays
// whole.
QString Edition::cutText(const QString& text) const {
    return textLimit > 0 && text.size() > textLimit ? text.left(textLimit) : text;
}

QString Edition::cutDatabaseName(const QString& name) const {
    return databaseNameLimit > 0 && name.size() > databaseNameLimit ? name.left(databaseNameLimit)
                                                                    : name;
}
