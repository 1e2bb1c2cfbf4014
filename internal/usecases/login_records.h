#pragma once
// The login records of the users in Redis, "session_login:<user id>:<token>",
// and the index that names each user's records: a sorted set
// "session_login_index:<user id>" whose members are the tokens, scored by the
// Redis time (milliseconds) at which their record expires. Every write,
// renewal and removal of a record changes its member in the same script, the
// index expires with its last record, and a member is checked against its
// record before use, so a login finds the user's records without walking the
// key space.
//
// Records written before the index existed are indexed once: while the key
// "session_login_indexed" is absent, the first lookup walks the key space for
// every login record, adds each to its user's index, and then sets that key.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/redis/client.h"
#include "pkg/result/result.h"

namespace usecases {

inline constexpr std::string_view kLoginRecordPrefix = "session_login:";
inline constexpr std::string_view kLoginIndexPrefix = "session_login_index:";
inline constexpr std::string_view kLoginIndexedMarker = "session_login_indexed";

std::string LoginRecordKey(std::string_view user_id, std::string_view token);
std::string LoginIndexKey(std::string_view user_id);

// The user id and token of a login record key: "session_login:", an id
// without ":", ":", a token without ":". Nothing for any other key.
struct LoginRecordName {
  std::string user_id;
  std::string token;
};
std::optional<LoginRecordName> ParseLoginRecordKey(std::string_view key);

class LoginRecords {
 public:
  explicit LoginRecords(redis::Client& redis) : redis_(redis) {}

  // The tokens the user's index names, the record expiring last first;
  // members whose time has passed are dropped on the way. A member may still
  // name a record deleted since: Renew tells.
  Result<std::vector<std::string>> Tokens(const std::string& user_id);
  // Sets the record's lifetime again, with its member; false (and the member
  // removed) when the record no longer exists.
  Result<bool> Renew(const std::string& user_id, const std::string& token, std::chrono::seconds lifetime);
  // Writes the record (SET with the lifetime) and its member.
  Status Write(const std::string& user_id, const std::string& token, std::string_view value,
               std::chrono::seconds lifetime);
  // Deletes the record and its member.
  Status Remove(const std::string& user_id, const std::string& token);
  // Deletes the record under `key` and, when it is a login record key, its
  // member.
  Status RemoveKey(std::string_view key);

 private:
  // Indexes every login record in the key space, then sets the marker.
  Status IndexExistingRecords();

  redis::Client& redis_;
};

}  // namespace usecases
