#pragma once

#include <QString>

// Every difference between the two programs. main() picks one; tests switch
// between them.
struct Edition {
    QString program;               // "vorlane32" or "vorlane"
    bool engineAtStartup = false;  // start the engine before any form exists
    int textLimit = 0;             // 0: unlimited; else the most characters of a text
    int databaseNameLimit = 0;     // 0: unlimited; else DatabaseName is cut to this
    int errorCaptionLimit = 0;     // 0: whole
    int errorTextLimit = 0;        // 0: whole
    bool bcdRoundsToMoney = true;  // BCD largest value: four places, then an integer
    bool openReadOnly = true;      // a database that may only be read opens read-only
    QString openDatasetRefusal;

    static const Edition& vorlane32();
    static const Edition& vorlane();

    static const Edition& current();
    static void setCurrent(const Edition& edition);

    // Cuts a text to the edition's limit.
    QString cutText(const QString& text) const;
    QString cutDatabaseName(const QString& name) const;
};
