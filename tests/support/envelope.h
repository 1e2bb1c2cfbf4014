#pragma once
// Reading the service's replies: the JSON envelope {"success", "data"} or
// {"success", "message"}, and the rows of a listing.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/http_client.h"

namespace support {

inline nlohmann::json Envelope(const HttpReply& reply) { return nlohmann::json::parse(reply.body); }

// The envelope's `data`.
inline nlohmann::json Data(const HttpReply& reply) { return Envelope(reply)["data"]; }

// The envelope's `message`.
inline std::string Message(const HttpReply& reply) { return Envelope(reply).value("message", std::string()); }

// The text member `key` of each row, in the rows' order.
inline std::vector<std::string> Column(const nlohmann::json& rows, const std::string& key) {
  std::vector<std::string> values;
  for (const auto& row : rows) values.push_back(row[key]);
  return values;
}

}  // namespace support
