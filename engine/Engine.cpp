/*
 * Turns database names into open connections, loading the driver modules they need. start reads
 * the alias files, settles the module folder and loads the standard driver; connect then resolves
 * a name to a spec, obtains its driver and keeps the resulting Database under that name for later
 * calls. Statements pass through Database, which counts and traces them in the single Engine
 * before handing them to the driver's connection. Connections and drivers run code from the
 * modules, so they have to be destroyed before a module is unloaded.
 */
#include "Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace engine {

namespace {

const QString kStandardDriver = QStringLiteral("SQLITE");
const QString kServerDriver = QStringLiteral("POSTGRES");
const QString kEngineSection = QStringLiteral("ENGINE");
// 1048576 bytes; the error text in readAliasFile spells the bound out as 1 MiB, so the two change
// together.
constexpr qsizetype kAliasFileBound = 1 << 20;

QString executableDir() {
    // /proc/self/exe works before (and without) a QCoreApplication.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // The canonical path follows the link; the link's own folder would be /proc/self.
    return QFileInfo(exe.canonicalFilePath()).absolutePath();
}

// Paths compare exactly (Linux file names are case-sensitive), aliases not.
QString keyForName(const QString& name) {
    // Thus sales and SALES share one connection, while two spellings of one path count as two.
    return isPathName(name) ? name : name.toUpper();
}

// Overwrites the characters in place before dropping them, so the password
// does not linger in freed memory.
void wipe(QString& secret) {
    secret.fill(QChar(0));
    secret.clear();
}

}  // namespace

bool isPathName(const QString& name) {
    // An empty name is a path too and stands for the current directory in resolve. A section whose
    // name holds one of these characters cannot be reached as an alias.
    return name.isEmpty() || name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('\\')) ||
           name.contains(QLatin1Char('/'));
}

std::map<QString, Params> parseAliasText(const QString& text, const QString& baseDir) {
    std::map<QString, Params> sections;
    Params* current = nullptr;
    QString currentName;
    const QDir base(baseDir);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            currentName = line.mid(1, line.size() - 2).trimmed().toUpper();
            // A section repeated within one file is continued, and its later keys replace earlier
            // ones. Pointers into a std::map stay valid as it grows.
            current = &sections[currentName];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        // Only the first equals sign separates, so a value may hold more of them: a=b=c gives key
        // a and value b=c.
        QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("driver")) {
            value = value.toUpper();
        } else if (!value.isEmpty() &&
                   (key == QLatin1String("path") ||
                    (key == QLatin1String("libdir") && currentName == kEngineSection))) {
            // Relative to the alias file's folder, whatever the current directory: ../data in a
            // file under /opt/app/etc becomes /opt/app/data.
            value = QDir::cleanPath(base.absoluteFilePath(value));
        }
        current->insert(key, value);
    }
    return sections;
}

std::map<QString, Params> readAliasFile(const QString& fileName) {
    const auto cannotRead = [&] {
        return EngineError(kAliasFile, QStringLiteral("Cannot read alias file: %1").arg(fileName));
    };
    // Only a regular file, and only a sane amount of it: a FIFO or a device
    // named as the alias file would otherwise hold the program at start-up.
    // Opening without blocking keeps a FIFO from waiting for a writer.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw cannotRead();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw cannotRead();
    const auto tooLarge = [&] {
        return EngineError(kAliasFile,
                           QStringLiteral("Alias file %1 is larger than 1 MiB").arg(fileName));
    };
    if (info.st_size > kAliasFileBound)
        throw tooLarge();
    // One byte more than the bound tells a file that grew since.
    QByteArray bytes(kAliasFileBound + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // read() may return less than asked for, so it is repeated until end of file or until the
    // buffer is full; a full buffer means the file is over the bound.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw cannotRead();
        if (n == 0)
            break;
        got += n;
    }
    if (got > kAliasFileBound)
        throw tooLarge();
    bytes.truncate(got);
    return parseAliasText(QString::fromUtf8(bytes), QFileInfo(fileName).absolutePath());
}

// One loaded driver module. The driver's code lies in the library, so the driver is reset before
// unload(); a QLibrary that is merely destroyed stays loaded, which is why unloading is explicit.
struct Engine::Module {
    QString path;
    QLibrary library;
    std::unique_ptr<Driver> driver;
};

Engine& Engine::instance() {
    static Engine engine;
    return engine;
}

Engine::~Engine() {
    stop();
}

// Does nothing when already started, so a new configuration takes effect only after stop(). The
// members are set after the alias files have been read: an unreadable file throws and leaves the
// engine as it was.
void Engine::start(const EngineConfig& config) {
    if (m_started)
        return;

    // Files given in the configuration replace the default list. Earlier files win over later
    // ones, so the environment's file comes before the user's, and that before the one found from
    // the executable's folder.
    QStringList files = config.aliasFiles;
    if (files.isEmpty()) {
        const QString named = qEnvironmentVariable("VORLANE_ALIASES");
        if (!named.isEmpty())
            files << named;
        QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (configHome.isEmpty() || QDir::isRelativePath(configHome))
            configHome = QDir::homePath() + QStringLiteral("/.config");
        files << configHome + QStringLiteral("/vorlane/aliases.ini");
        files << executableDir() + QStringLiteral("/" VORLANE_SHARE_SUBDIR "/aliases.ini");
    }

    std::map<QString, Params> aliases;
    QString libDir;
    bool engineSectionSeen = false;
    for (const QString& file : files) {
        // A relative name would be found from the current directory, and an
        // [engine] folder with it: settings and code from wherever the
        // program happens to be started.
        if (QDir::isRelativePath(file) || !QFileInfo::exists(file))
            continue;
        std::map<QString, Params> sections = readAliasFile(file);
        for (auto& [name, params] : sections) {
            if (name == kEngineSection) {
                // The first file with an engine section decides, even when it sets no libdir; a
                // libdir in a later file is then ignored.
                if (!engineSectionSeen)
                    libDir = params.value(QStringLiteral("libdir"));
                engineSectionSeen = true;
            } else {
                aliases.emplace(name, std::move(params));  // the first definition stays
            }
        }
    }

    // The configuration goes before libdir, and libdir before the folder found from the
    // executable; libdir was already made absolute when parsed.
    if (!config.moduleDir.isEmpty())
        m_moduleDir = QDir(config.moduleDir).absolutePath();
    else if (!libDir.isEmpty())
        m_moduleDir = libDir;
    else
        m_moduleDir = QDir::cleanPath(executableDir() + QStringLiteral("/" VORLANE_MODULE_SUBDIR));

    m_config = config;
    m_aliases = std::move(aliases);
    m_statements = 0;
    m_started = true;
    try {
        // Loaded at once so that a missing standard driver fails here and not at the first
        // connect; stop() then clears the settings so that start can be tried again.
        driver(kStandardDriver);
    } catch (...) {
        stop();
        throw;
    }
}

// Ends the references that connect handed out. Every driver is deleted before the first library is
// unloaded. A call on a stopped engine finds empty maps, so the destructor may repeat it.
void Engine::stop() {
    // Connections and drivers live in module code: they go before the modules do.
    m_connections.clear();
    for (auto& [name, module] : m_modules)
        module->driver.reset();
    for (auto& [name, module] : m_modules)
        module->library.unload();
    m_modules.clear();
    m_aliases.clear();
    m_moduleDir.clear();
    m_started = false;
}

DatabaseSpec Engine::resolve(const QString& name) const {
    DatabaseSpec spec;
    spec.name = name;
    // A path needs no alias, so it resolves even before start().
    if (isPathName(name)) {
        spec.isPath = true;
        spec.driver = kStandardDriver;
        spec.params.insert(QStringLiteral("path"), name.isEmpty() ? QStringLiteral(".") : name);
        return spec;
    }
    if (!m_started)
        throw EngineError(kNotStarted, QStringLiteral("The database engine is not started"));
    const auto it = m_aliases.find(name.toUpper());
    if (it == m_aliases.end())
        throw EngineError(kUnknownAlias, QStringLiteral("Unknown database: %1").arg(name));
    spec.params = it->second;
    spec.driver = spec.params.value(QStringLiteral("driver"));
    if (spec.driver != kStandardDriver && spec.driver != kServerDriver) {
        throw EngineError(
            kBadDriver,
            spec.driver.isEmpty()
                ? QStringLiteral("Database %1 names no driver").arg(name)
                : QStringLiteral("Database %1 names an unknown driver: %2").arg(name, spec.driver));
    }
    return spec;
}

Driver& Engine::driver(const QString& name) {
    const auto found = m_modules.find(name);
    if (found != m_modules.end())
        return *found->second->driver;

    // Only ever an absolute path inside the module folder: QLibrary must not
    // fall back to the loader's search, which would include the current directory.
    auto module = std::make_unique<Module>();
    module->path = QDir(m_moduleDir).absoluteFilePath(name.toLower() + QStringLiteral(".so"));
    const auto fail = [&](const QString& why) {
        return EngineError(kNoDriver,
                           QStringLiteral("Driver %1 is not available: %2").arg(name, why));
    };
    // A regular file, or a link to one beside it (a versioned name): never
    // a link that leads out of the folder.
    const QFileInfo info(module->path);
    if (!info.isFile())
        throw fail(QStringLiteral("%1 not found").arg(module->path));
    if (info.isSymLink() &&
        QFileInfo(info.canonicalFilePath()).absolutePath() != QDir(m_moduleDir).canonicalPath())
        throw fail(QStringLiteral("%1 links out of its folder").arg(module->path));
    module->library.setFileName(module->path);
    if (!module->library.load())
        throw fail(module->library.errorString());
    const auto create =
        reinterpret_cast<VorlaneDriverEntry>(module->library.resolve(VORLANE_DRIVER_ENTRY));
    if (!create) {
        module->library.unload();
        throw fail(QStringLiteral("%1 has no %2").arg(module->path, VORLANE_DRIVER_ENTRY));
    }
    module->driver.reset(create());
    if (!module->driver) {
        module->library.unload();
        throw fail(QStringLiteral("%1 made no driver").arg(module->path));
    }
    // The Module lives on the heap, so this reference outlasts the move into the map. Only a
    // complete module gets there; after a failure the next call tries afresh.
    Driver& made = *module->driver;
    m_modules.emplace(name, std::move(module));
    return made;
}

Database& Engine::connect(const QString& name, OpenMode mode, bool allowReadOnly,
                          const LoginProvider& login) {
    if (!m_started)
        throw EngineError(kNotStarted, QStringLiteral("The database engine is not started"));
    // A name already connected resolved once (the aliases stay as read at
    // start), so every statement of a post need not resolve it again.
    const QString key = keyForName(name);
    const auto existing = m_connections.find(key);
    // A live connection is returned as it stands: mode, allowReadOnly and login matter only when a
    // new one is made.
    if (existing != m_connections.end()) {
        if (existing->second->connection().alive())
            return *existing->second;
        // Dropping a broken connection destroys its Database, so references from earlier calls end
        // here.
        m_connections.erase(existing);
    }
    DatabaseSpec spec = resolve(name);

    Driver& drv = driver(spec.driver);
    ConnectRequest request;
    request.databaseName = name;
    request.params = spec.params;
    request.mode = mode;
    request.allowReadOnly = allowReadOnly;
    std::unique_ptr<Connection> connection;
    try {
        // The standard driver takes no login. For others the provider may replace the default user
        // and fill in the password; without a provider the password stays empty.
        if (!spec.standard()) {
            request.user = spec.defaultUser();
            if (login)
                login(spec, request.user, request.password);
        }
        connection = drv.connect(request);
    } catch (...) {
        // The login step or the driver may throw after the password was filled in, so it is wiped
        // on this way out too.
        wipe(request.password);
        throw;
    }
    wipe(request.password);
    if (!connection)
        throw EngineError(kNoDriver,
                          QStringLiteral("Driver %1 made no connection").arg(spec.driver));

    auto database = std::make_unique<Database>(std::move(spec), std::move(connection));
    Database& made = *database;
    m_connections[key] = std::move(database);
    return made;
}

void Engine::disconnect(const QString& name) {
    m_connections.erase(keyForName(name));
}

bool Engine::connected(const QString& name) const {
    // Tells that an entry exists, not that its link still works; connect tests that.
    return m_connections.count(keyForName(name)) != 0;
}

QStringList Engine::loadedModules() const {
    QStringList paths;
    for (const auto& [name, module] : m_modules)
        paths << module->path;
    return paths;
}

Database::Database(DatabaseSpec spec, std::unique_ptr<Connection> connection)
    : m_spec(std::move(spec)), m_connection(std::move(connection)) {}

// Counted before the statement runs, so one that fails counts too.
void Database::note(const QString& what) {
    Engine& engine = Engine::instance();
    ++engine.m_statements;
    if (engine.m_trace)
        engine.m_trace(m_spec.name, what);
}

// Row operations are traced as verb and table, for example INSERT ORDERS, without the values
// bound.
void Database::note(const char* verb, const QString& table) {
    Engine& engine = Engine::instance();
    ++engine.m_statements;
    if (engine.m_trace)
        engine.m_trace(m_spec.name, QLatin1String(verb) + QLatin1Char(' ') + table);
}

ResultSet Database::query(const QString& sql) {
    note(sql);
    return m_connection->query(sql);
}

void Database::execute(const QString& sql) {
    note(sql);
    m_connection->execute(sql);
}

TableData Database::openTable(const QString& table) {
    note("OPEN", table);
    return m_connection->openTable(table);
}

TableData Database::openTableInto(const QString& table, RowStore& rows) {
    note("OPEN", table);
    return m_connection->openTableInto(table, rows);
}

TableRow Database::insertRow(const TableData& table, const std::vector<QVariant>& values) {
    note("INSERT", table.table);
    return m_connection->insertRow(table, values);
}

TableRow Database::updateRow(const TableData& table, const TableRow& read,
                             const std::vector<QVariant>& values) {
    note("UPDATE", table.table);
    return m_connection->updateRow(table, read, values);
}

void Database::deleteRow(const TableData& table, const TableRow& read) {
    note("DELETE", table.table);
    m_connection->deleteRow(table, read);
}

}  // namespace engine
