#pragma once

#include "Driver.h"
#include "EngineError.h"

#include <QStringList>
#include <functional>
#include <map>
#include <memory>

namespace engine {

// What a DatabaseName stands for, once resolved.
struct DatabaseSpec {
    QString name;  // as given
    bool isPath = false;
    QString driver;  // "SQLITE" or "POSTGRES"
    Params params;   // alias settings, or {"path": ...} for a path
    bool standard() const { return driver == QLatin1String("SQLITE"); }
    QString defaultUser() const { return params.value(QStringLiteral("user")); }
};

// True for a name that is empty or contains ":", "\" or "/".
bool isPathName(const QString& name);

// Asked before connecting to a database whose driver is not the standard one.
// Fills in the user and the password; throws to cancel.
using LoginProvider =
    std::function<void(const DatabaseSpec& spec, QString& user, QString& password)>;

// One open connection, shared by every dataset whose name matches.
class Database {
public:
    Database(DatabaseSpec spec, std::unique_ptr<Connection> connection);

    const DatabaseSpec& spec() const { return m_spec; }
    Connection& connection() { return *m_connection; }

    // Every statement that reaches the driver goes through one of these, so the
    // engine can count and trace them.
    ResultSet query(const QString& sql);
    void execute(const QString& sql);
    TableData openTable(const QString& table);
    TableData openTableInto(const QString& table, RowStore& rows);
    TableRow insertRow(const TableData& table, const std::vector<QVariant>& values);
    TableRow updateRow(const TableData& table, const TableRow& read,
                       const std::vector<QVariant>& values);
    void deleteRow(const TableData& table, const TableRow& read);

private:
    void note(const QString& what);
    void note(const char* verb, const QString& table);  // builds the text only when traced

    DatabaseSpec m_spec;
    std::unique_ptr<Connection> m_connection;
};

struct EngineConfig {
    // Alias files in the order they are searched; empty means the standard
    // order: $VORLANE_ALIASES, $XDG_CONFIG_HOME/vorlane/aliases.ini,
    // <exe dir>/../share/vorlane/aliases.ini.
    QStringList aliasFiles;
    // Where driver modules come from; empty means <exe dir>/../lib/vorlane,
    // unless an alias file's [engine] section names a LIBDIR.
    QString moduleDir;
};

class Engine {
public:
    static Engine& instance();

    // Reads the alias files and loads the standard driver. Throws EngineError.
    // Starting a started engine does nothing.
    void start(const EngineConfig& config = EngineConfig());
    // Closes every connection and unloads the driver modules.
    void stop();
    bool started() const { return m_started; }

    DatabaseSpec resolve(const QString& name) const;

    // The shared connection for a name: made at the first call, kept until
    // stop(). A connection that fails to open is not kept. Throws EngineError,
    // or whatever the login provider throws.
    Database& connect(const QString& name, OpenMode mode, bool allowReadOnly,
                      const LoginProvider& login);
    // Forgets a connection (for instance one found broken).
    void disconnect(const QString& name);
    bool connected(const QString& name) const;

    // Statements sent to any driver since start; tests use it to prove that
    // nothing was sent.
    quint64 statementCount() const { return m_statements; }
    using Trace = std::function<void(const QString& database, const QString& statement)>;
    void setTrace(Trace trace) { m_trace = std::move(trace); }

    // Full paths of the modules loaded now.
    QStringList loadedModules() const;

private:
    friend class Database;
    Engine() = default;
    ~Engine();
    Driver& driver(const QString& name);

    struct Module;
    bool m_started = false;
    EngineConfig m_config;
    QString m_moduleDir;
    std::map<QString, Params> m_aliases;  // key: alias in upper case
    std::map<QString, std::unique_ptr<Module>> m_modules;
    std::map<QString, std::unique_ptr<Database>> m_connections;
    quint64 m_statements = 0;
    Trace m_trace;
};

// Reads one alias file: a map from section name (upper-cased) to its keys
// (lower-cased) and values. A relative PATH is made absolute against the
// file's folder. Throws EngineError(kAliasFile) when the file cannot be read.
std::map<QString, Params> readAliasFile(const QString& fileName);
// Parses alias-file text; `baseDir` resolves relative PATH values.
std::map<QString, Params> parseAliasText(const QString& text, const QString& baseDir);

}  // namespace engine
