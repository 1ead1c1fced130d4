#pragma once

// Owning handles for libpq's objects; included only inside the PostgreSQL driver.

#include <libpq-fe.h>

#include <memory>

namespace engine::pg {

struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};

using ConnPtr = std::unique_ptr<PGconn, ConnCloser>;
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

}  // namespace engine::pg
