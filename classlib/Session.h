#pragma once

#include "engine/Engine.h"

#include <QString>

// The class library's side of database connections: starts the engine when
// it is not running yet, runs the login step for a database whose driver is
// not the standard one, and turns engine failures into EDBEngineError.
namespace Session {

engine::Database& Connection(const QString& databaseName,
                             engine::OpenMode mode = engine::OpenMode::OpenExisting);

// Starts the engine (alias files, standard driver). Throws EDBEngineError.
void StartEngine();
void StopEngine();

}  // namespace Session
