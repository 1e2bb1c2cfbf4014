#pragma once
// Positions in the write-ahead log of the PostgreSQL primary: how far a write
// reached, and how far a streaming replica has replayed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/result/result.h"
#include "pkg/sql/query.h"

namespace database {

// A byte offset in the log (a pg_lsn as one number).
using WalPosition = uint64_t;

// The position of a pg_lsn text, "16/B374D848" (two hexadecimal halves);
// nothing for any other text.
std::optional<WalPosition> ParseWalPosition(std::string_view lsn);

// The decimal form of a position (how it is kept in Redis), and back; the
// parse gives nothing for a text that is not a whole number in range.
std::string WalPositionText(WalPosition position);
std::optional<WalPosition> ParseWalPositionText(std::string_view text);

// Where the log of `primary` ends now: every transaction committed before the
// call lies before it.
Result<WalPosition> CurrentWalPosition(sql::Executor& primary);

// How far `server` has replayed the log it receives; nothing when it is not a
// standby (a primary holds every write it took).
Result<std::optional<WalPosition>> ReplayedWalPosition(sql::Executor& server);

}  // namespace database
