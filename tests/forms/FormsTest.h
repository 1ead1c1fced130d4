#pragma once

#include "classlib/TApplication.h"
#include "forms/MainForm.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// A folder of the test's own with a copy of the build's sample database and an
// alias file that names the copy "dorirevera"; the user's own alias file is
// kept out. The environment is restored when it goes.
class Sandbox {
public:
    explicit Sandbox(const QString& moreAliases = QString());
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Rewrites the alias file: the sample's section, then `moreAliases`.
    void writeAliases(const QString& moreAliases);
    QString path(const QString& name) const { return dir.path(name); }

    TempDir dir;
    QString sample;
    QString aliasFile;

private:
    QByteArray m_oldAliases, m_oldConfig;
    bool m_hadAliases, m_hadConfig;
};

// The sample database the build made.
QString buildSample();

// Direct reads of an SQLite file, apart from the program's engine.
QStringList sqliteRows(const QString& file, const QString& select);
// PRAGMA table_info of a table: "name type pk" per column.
QStringList sqliteColumns(const QString& file, const QString& table);

// Whether a shared object whose file name is `fileName` is mapped into the process.
bool mapped(const QString& fileName);

// Every way the window manager closes the main window (a close event, its
// close box, the window's own close) while one of the program's modal boxes
// is up: refused, and the program goes on.
inline void expectCloseRefused(TApplication* app) {
    QWidget* main = Form1->Widget();
    QCloseEvent event;
    QApplication::sendEvent(main, &event);
    main->close();
    main->windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->Terminated());
    EXPECT_TRUE(Form1->Visible());
}
