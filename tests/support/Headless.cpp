/*
 * Fills in the platform and runtime-folder variables that Qt reads at startup, leaving alone those
 * that are already set.
 */
#include "Headless.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

void prepareHeadless() {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QDir::tempPath().toUtf8() + "/vorlane-runtime";
        QDir().mkpath(QString::fromUtf8(dir));
        // Owner-only access, as the XDG rules ask of a runtime folder.
        QFile::setPermissions(QString::fromUtf8(dir),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", dir.constData(), 1);
    }
}
