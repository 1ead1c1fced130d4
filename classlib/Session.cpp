#include "Session.h"

#include "Dialogs.h"
#include "Edition.h"
#include "Exceptions.h"

namespace Session {

engine::Database& Connection(const QString& databaseName, engine::OpenMode mode) {
    engine::Engine& eng = engine::Engine::instance();
    if (!eng.started())
        StartEngine();
    // The engine prefills the alias's user; the password lives only in its
    // connect call, and nothing here keeps it.
    const engine::LoginProvider login = [](const engine::DatabaseSpec& spec, QString& user,
                                           QString& password) {
        if (!Dialogs().Login(spec.name, user, password))
            throw EDatabaseError(
                Format(QStringLiteral("Cannot connect to database '%s'"), {spec.name}));
    };
    return engineCall([&]() -> engine::Database& {
        return eng.connect(databaseName, mode, Edition::current().openReadOnly, login);
    });
}

void StartEngine() {
    engineCall([] { engine::Engine::instance().start(); });
}

void StopEngine() {
    engineCall([] { engine::Engine::instance().stop(); });
}

}  // namespace Session
