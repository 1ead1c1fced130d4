/*
 * Sleeps in poll() until a connection's socket is ready or a deadline passes, and words the
 * message callers throw for the latter.
 */
#include "PgWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace engine::pg {

bool waitForSocket(PGconn* conn, bool forWrite, Clock::time_point deadline) {
    const int socket = PQsocket(conn);
    if (socket < 0)
        return true;
    pollfd fd{};
    fd.fd = socket;
    fd.events = forWrite ? POLLOUT : POLLIN;
    for (;;) {
        // Recomputed each pass, so an interrupting signal never extends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a millisecond left truncates to 0 and counts as passed.
        if (left.count() <= 0)
            return false;
        // The cap keeps the count within int; 90 seconds becomes polls of 60 and 30.
        const int ready = ::poll(&fd, 1, int(std::min<long long>(left.count(), 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true;
    }
}

QString noAnswerText(int seconds) {
    return seconds == 1 ? QStringLiteral("The database server did not answer within 1 second")
                        : QStringLiteral("The database server did not answer within %1 seconds")
                              .arg(seconds);
}

}  // namespace engine::pg
