#pragma once

#include "engine/Driver.h"

namespace engine::pg {

// The server driver: aliases whose DRIVER is POSTGRES, through libpq.
class PostgresDriver : public Driver {
public:
    QString name() const override { return QStringLiteral("POSTGRES"); }
    // The alias's libpq keys, with the login's user and password. A server
    // database is never created from here, so the open mode does not matter.
    std::unique_ptr<Connection> connect(const ConnectRequest& request) override;
};

}  // namespace engine::pg
