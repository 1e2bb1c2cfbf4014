#pragma once
// Cancel requests for statements that ran out of time. libpq's PQcancel
// waits until the server has handled the request, with no time limit, so the
// requests go out one at a time on a thread of their own: a server too
// stalled to take one holds up no statement. While one is stuck, a bounded
// number wait behind it; later ones are dropped (their connections are
// dropped anyway, which ends the statement once the server runs again).
#include <libpq-fe.h>

namespace sql {

// Takes the cancel object (from PQgetCancel) and frees it once sent or dropped.
void SendCancel(PGcancel* cancel);

}  // namespace sql
