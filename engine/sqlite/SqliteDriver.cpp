#include "Sqlite.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace engine::sqlite {

std::unique_ptr<Connection> SqliteDriver::connect(const ConnectRequest& request) {
    const QString path = request.params.value(QString::fromLatin1("path"));
    if (path.isEmpty())
        throw EngineError(SQLITE_CANTOPEN, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)) +
                                               QLatin1String(": no PATH for ") +
                                               request.databaseName);
    // Always an absolute file name, so that names such as ":memory:" or
    // "file:..." name files like any other and never SQLite's special forms.
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());

    int flags = SQLITE_OPEN_READWRITE;
    bool readOnly = false;
    struct stat st {};
    if (::stat(file.constData(), &st) != 0) {
        if (request.mode == OpenMode::CreateIfMissing)
            flags |= SQLITE_OPEN_CREATE;
    } else if (S_ISREG(st.st_mode) &&
               // root may write anything: a file with no write bit at all is still read-only
               (::access(file.constData(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
        if (!request.allowReadOnly)
            throw EngineError(SQLITE_READONLY, QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY)));
        flags = SQLITE_OPEN_READONLY;
        readOnly = true;
    }
    // A connection is only ever used by one thread at a time: no per-call locking.
    flags |= SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
    flags |= SQLITE_OPEN_EXRESCODE;
#endif

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &raw, flags, nullptr);
    DatabaseHandle db(raw);
    check(db.get(), rc);
    sqlite3_extended_result_codes(db.get(), 1);
    // The busy timeout stays 0: a locked database fails at once.

    // Opening reads nothing; reading the schema now makes a file that is not
    // a database, or one that is locked, fail here and not at the first use.
    sqlite3_stmt* probe = nullptr;
    const int prc =
        sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    Statement stmt(probe);
    check(db.get(), prc);
    check(db.get(), sqlite3_step(stmt.get()));
    stmt.reset();

    return std::make_unique<SqliteConnection>(std::move(db), readOnly);
}

}  // namespace engine::sqlite

extern "C" Q_DECL_EXPORT engine::Driver* vorlane_driver_create() {
    return new engine::sqlite::SqliteDriver;
}
