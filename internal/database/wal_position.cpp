/*
 * Fetches log positions from PostgreSQL as text and turns them into 64-bit numbers that compare in
 * log order. Both queries go through SingleText, which insists on exactly one row and keeps a NULL
 * apart from a failed query.
 */
#include "internal/database/wal_position.h"

#include <charconv>

namespace database {
namespace {

std::optional<uint64_t> Whole(std::string_view text, int base) {
  uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops quietly at the first character that is no digit, so the end is compared too:
  // "12x" is refused, not read as 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<std::optional<std::string>> SingleText(sql::Executor& server, std::string_view statement) {
  auto rows = server.Raw(statement);
  if (!rows) return rows.error();
  if (rows->size() != 1) return Err("sql: \"" + std::string(statement) + "\" gave no row");
  return sql::Get<std::string>(rows->front(), "lsn");
}

}  // namespace

std::optional<WalPosition> ParseWalPosition(std::string_view lsn) {
  const size_t slash = lsn.find('/');
  // Eight hexadecimal digits fill 32 bits, so neither half can spill into the other: "16/B374D848"
  // becomes 0x16B374D848.
  if (slash == std::string_view::npos || slash > 8 || lsn.size() - slash - 1 > 8) return std::nullopt;
  const auto high = Whole(lsn.substr(0, slash), 16);
  const auto low = Whole(lsn.substr(slash + 1), 16);
  if (!high || !low) return std::nullopt;
  return (*high << 32) | *low;
}

std::string WalPositionText(WalPosition position) { return std::to_string(position); }

std::optional<WalPosition> ParseWalPositionText(std::string_view text) { return Whole(text, 10); }

Result<WalPosition> CurrentWalPosition(sql::Executor& primary) {
  auto text = SingleText(primary, "SELECT pg_current_wal_lsn()::text AS lsn");
  if (!text) return text.error();
  // A NULL counts as an error here, unlike in ReplayedWalPosition.
  const auto position = *text ? ParseWalPosition(**text) : std::nullopt;
  if (!position) return Err("sql: pg_current_wal_lsn() gave no log position");
  return *position;
}

Result<std::optional<WalPosition>> ReplayedWalPosition(sql::Executor& server) {
  // A promoted standby keeps answering the position where its recovery
  // ended: only a server in recovery is asked.
  auto text =
      SingleText(server, "SELECT CASE WHEN pg_is_in_recovery() THEN pg_last_wal_replay_lsn()::text END AS lsn");
  if (!text) return text.error();
  // The CASE has no ELSE, so a server that is not in recovery answers NULL, which is passed on as
  // an empty position.
  if (!*text) return std::optional<WalPosition>();
  const auto position = ParseWalPosition(**text);
  if (!position) return Err("sql: pg_last_wal_replay_lsn() gave \"" + **text + "\"");
  return std::optional<WalPosition>(*position);
}

}  // namespace database
