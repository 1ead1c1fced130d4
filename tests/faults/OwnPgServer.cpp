/*
 * Runs a script to make a private PostgreSQL server in a temporary folder, and controls that
 * server with pg_ctl. The constructor has the script start the server, then reads from server.ini
 * where it listens, its login and its folders; the destructor has the script stop it. In between,
 * stop() and start() go through pgCtl(), which depends on the folders read from that record. All
 * commands end in run(), which leaves the outcome in m_error.
 */
#include "OwnPgServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <unistd.h>

namespace {

// The test-server script, found from this source file's place in the tree.
QString serverScript() {
    return QDir::cleanPath(QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() +
                           QStringLiteral("/../pg/pg-server.sh"));
}

}  // namespace

OwnPgServer::OwnPgServer() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!run(QStringLiteral("bash"), {serverScript(), QStringLiteral("start"), m_dir.path()}))
        return;
    // Set before the record is checked, so a started server with an incomplete record is still
    // stopped by the destructor.
    m_made = true;
    QSettings ini(m_dir.path(QStringLiteral("server.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("server"));
    m_server.host = ini.value(QStringLiteral("host")).toString();
    m_server.port = ini.value(QStringLiteral("port")).toInt();
    m_server.dbname = ini.value(QStringLiteral("dbname")).toString();
    m_server.user = ini.value(QStringLiteral("user")).toString();
    m_server.password = ini.value(QStringLiteral("password")).toString();
    m_server.datadir = ini.value(QStringLiteral("datadir")).toString();
    m_server.bindir = ini.value(QStringLiteral("bindir")).toString();
    // toInt() gives 0 for a missing port as well as for one that is no number.
    if (m_server.port == 0 || m_server.datadir.isEmpty() || m_server.bindir.isEmpty())
        m_error = QStringLiteral("the server script recorded no server");
}

OwnPgServer::~OwnPgServer() {
    // m_dir is destroyed after this body, so the script still finds its record.
    if (m_made)
        run(QStringLiteral("bash"), {serverScript(), QStringLiteral("stop"), m_dir.path()});
}

QString OwnPgServer::clusterDir() const {
    return QFileInfo(m_server.datadir).absolutePath();
}

bool OwnPgServer::stop() {
    // A fast stop disconnects clients instead of waiting for them, and -w returns once the server
    // is down.
    return pgCtl({QStringLiteral("-D"), m_server.datadir, QStringLiteral("-m"),
                  QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool OwnPgServer::start() {
    // Its settings are in its configuration, so a plain start brings it back as it was.
    return pgCtl({QStringLiteral("-D"), m_server.datadir, QStringLiteral("-l"),
                  clusterDir() + QStringLiteral("/server.log"), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("start")});
}

bool OwnPgServer::pgCtl(const QStringList& arguments) {
    const QString pgCtl = m_server.bindir + QStringLiteral("/pg_ctl");
    // The server refuses to run as root: its owner runs it.
    if (::geteuid() == 0)
        return run(QStringLiteral("runuser"),
                   QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                               QStringLiteral("--"), pgCtl} +
                       arguments);
    return run(pgCtl, arguments);
}

bool OwnPgServer::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started. The limit exceeds pg_ctl's 30 seconds in
    // start(), so pg_ctl gives up first and its own message is kept.
    if (!process.waitForFinished(90'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                  QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()) +
                  process.errorString();
        return false;
    }
    // Drops the text of an earlier failure, so error() speaks of the latest command.
    m_error.clear();
    return true;
}
