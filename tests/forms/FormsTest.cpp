/*
 * Gives the form tests a private copy of the sample database, reached through an alias, and ways
 * to look at results without going through the program. A Sandbox points two environment variables
 * into its own folder and puts them back on destruction, so it has to exist before the code that
 * reads them runs. The SQLite readers return each row as joined text, which lets a test compare
 * them with plain string lists.
 */
#include "FormsTest.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

// The old values are read before the body changes them. The flags tell a variable that was set but
// empty from one that was not set.
Sandbox::Sandbox(const QString& moreAliases)
    : m_oldAliases(qgetenv("VORLANE_ALIASES")),
      m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_hadAliases(qEnvironmentVariableIsSet("VORLANE_ALIASES")),
      m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    sample = dir.path(QStringLiteral("dorirevera.db"));
    EXPECT_TRUE(QFile::copy(buildSample(), sample))
        << "no sample database at " << buildSample().toStdString();
    // The copy takes over the permissions of its source, so a read-only sample would otherwise
    // refuse the tests' writes.
    QFile::setPermissions(sample, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path(QStringLiteral("config"))));
    writeAliases(moreAliases);
}

Sandbox::~Sandbox() {
    if (m_hadAliases)
        qputenv("VORLANE_ALIASES", m_oldAliases);
    else
        qunsetenv("VORLANE_ALIASES");
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void Sandbox::writeAliases(const QString& moreAliases) {
    // Both values go into one arg() call, so a % in the path is not taken for a place marker.
    aliasFile = writeAliasFile(
        dir.path(QStringLiteral("aliases.ini")),
        QStringLiteral("[dorirevera]\nDRIVER=SQLITE\nPATH=%1\n%2").arg(sample, moreAliases));
    qputenv("VORLANE_ALIASES", QFile::encodeName(aliasFile));
}

QString buildSample() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/vorlane/dorirevera.db"));
}

QStringList sqliteRows(const QString& file, const QString& select) {
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file.toStdString();
        // A failed open can still leave a handle to release; closing null does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, select.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << select.toStdString() << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // A row ('A', NULL, 1) comes out as A|NULL|1.
                cells << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            rows << cells.join(QLatin1Char('|'));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

QStringList sqliteColumns(const QString& file, const QString& table) {
    // The row TABLENAME|CHAR(50)|1 becomes "TABLENAME CHAR(50) 1".
    QStringList columns;
    for (const QString& row : sqliteRows(
             file, QStringLiteral("SELECT name, type, pk FROM pragma_table_info('%1')").arg(table)))
        columns << row.split(QLatin1Char('|')).join(QLatin1Char(' '));
    return columns;
}

bool mapped(const QString& fileName) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // The slash ties the match to the whole file name: sqlite.so does not match libsqlite.so.
    const QString suffix = QLatin1Char('/') + fileName;
    QTextStream in(&maps);
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine())
        if (line.endsWith(suffix))
            return true;
    return false;
}
