#pragma once
// The PostgreSQL connection URL of one server.
#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"

namespace database {

// Percent-encodes text as one URL path segment: letters, digits and
// - _ . ~ $ & + : = @ stay; every other byte becomes %XX (upper-case hex).
// libpq decodes user name and password again, so any text survives.
std::string EscapePathSegment(std::string_view text);

// One server a URL names.
struct Server {
  std::string host;  // a name, an IPv4 address or a bracketed IPv6 address
  std::string port;
  bool operator==(const Server&) const = default;
};

// A server written "host:port" ("[::1]:5432" for an IPv6 address): the host
// must not be empty nor hold characters that would end it inside a URL, the
// port must be a whole number from 1 to 65535. The error quotes the text.
Result<Server> ParseServer(std::string_view text);

// "postgres://user:password@host:port,host:port/database?sslmode=ssl" with
// user and password escaped as path segments; the other parts are written
// as they are. libpq ends the credentials at the first "@" and the user name
// at the first ":", so those are written %40 and %3A there as well (libpq
// decodes them). Several servers make libpq try them in turn until one
// matches `session_attrs` (its target_session_attrs, left out when empty).
std::string ConnectionUrl(std::string_view user, std::string_view password, const std::vector<Server>& servers,
                          std::string_view database, std::string_view ssl, std::string_view session_attrs = "");

}  // namespace database
