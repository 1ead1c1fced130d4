#include "Sqlite.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::sqlite {

namespace {

[[noreturn]] void cannotOpen() {
    throw EngineError(SQLITE_CANTOPEN, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)));
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file this connect call made itself. Unless kept, it is removed again, and
// only while the name still leads to that very file: never one that was there
// before or was put there since.
class MadeFile {
public:
    MadeFile(QByteArray name, const struct stat& made) : m_name(std::move(name)), m_made(made) {}
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;
    ~MadeFile() {
        if (m_kept)
            return;
        struct stat now {};
        if (::lstat(m_name.constData(), &now) == 0 && S_ISREG(now.st_mode) && sameFile(now, m_made))
            ::unlink(m_name.constData());
    }
    void keep() { m_kept = true; }

private:
    QByteArray m_name;
    struct stat m_made;
    bool m_kept = false;
};

}  // namespace

std::unique_ptr<Connection> SqliteDriver::connect(const ConnectRequest& request) {
    const QString path = request.params.value(QString::fromLatin1("path"));
    if (path.isEmpty())
        throw EngineError(SQLITE_CANTOPEN, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)) +
                                               QLatin1String(": no PATH for ") +
                                               request.databaseName);
    // Always an absolute file name, so that names such as ":memory:" or
    // "file:..." name files like any other and never SQLite's special forms.
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());

    // Only a regular file is handed to SQLite (a link is followed to what it
    // names): a device, a FIFO (opening one blocks), a folder or a socket
    // fails here, before SQLite could read it or make a journal beside it.
    int flags = SQLITE_OPEN_READWRITE;
    bool readOnly = false;
    struct stat opened {};
    std::optional<MadeFile> made;
    if (::stat(file.constData(), &opened) == 0) {
        if (!S_ISREG(opened.st_mode))
            cannotOpen();
        // root may write anything: a file with no write bit at all is still read-only
        if (::access(file.constData(), W_OK) != 0 || (opened.st_mode & 0222) == 0) {
            if (!request.allowReadOnly)
                throw EngineError(SQLITE_READONLY,
                                  QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY)));
            flags = SQLITE_OPEN_READONLY;
            readOnly = true;
        }
    } else {
        if (request.mode != OpenMode::CreateIfMissing)
            cannotOpen();
        // Made here rather than by SQLite, so that this call knows the file is
        // its own; O_EXCL fails on anything already at the name, a dangling
        // link included.
        const int fd =
            ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            cannotOpen();
        const bool known = ::fstat(fd, &opened) == 0;
        ::close(fd);
        if (!known) {
            ::unlink(file.constData());
            cannotOpen();
        }
        made.emplace(file, opened);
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

    // The name may have been pointed elsewhere between the look and the open:
    // SQLite must have opened the very file that was looked at.
    struct stat now {};
    if (::stat(file.constData(), &now) != 0 || !S_ISREG(now.st_mode) || !sameFile(now, opened))
        cannotOpen();

    // Opening reads nothing; reading the schema now makes a file that is not
    // a database, or one that is locked, fail here and not at the first use.
    sqlite3_stmt* probe = nullptr;
    const int prc =
        sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    Statement stmt(probe);
    check(db.get(), prc);
    check(db.get(), sqlite3_step(stmt.get()));
    stmt.reset();

    if (made) {
        // A new database gets its first page now, so that a disk that is full
        // or a file that cannot be written fails the creation, not a later use.
        check(db.get(),
              sqlite3_exec(db.get(), "PRAGMA user_version = 0", nullptr, nullptr, nullptr));
        made->keep();
    }

    return std::make_unique<SqliteConnection>(
        std::move(db), readOnly, OpenedFile{file, quint64(opened.st_dev), quint64(opened.st_ino)});
}

}  // namespace engine::sqlite

extern "C" Q_DECL_EXPORT engine::Driver* vorlane_driver_create() {
    return new engine::sqlite::SqliteDriver;
}
