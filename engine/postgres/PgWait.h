#pragma once

// Bounded waits on a libpq connection's socket: no call to a server may wait
// without end, since a stopped server keeps the socket open and silent.

#include <libpq-fe.h>

#include <QString>
#include <chrono>

namespace engine::pg {

using Clock = std::chrono::steady_clock;

// Waits until the connection's socket can be read (or written), or until
// `deadline`. False when the deadline passed first; true also when the socket
// is gone or in error, so that libpq's next call reports why.
bool waitForSocket(PGconn* conn, bool forWrite, Clock::time_point deadline);

// "The database server did not answer within N seconds".
QString noAnswerText(int seconds);

}  // namespace engine::pg
