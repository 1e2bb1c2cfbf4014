#pragma once
// The PostgreSQL connection URL of one server.
#include <string>
#include <string_view>

namespace database {

// Percent-encodes text as one URL path segment: letters, digits and
// - _ . ~ $ & + : = @ stay; every other byte becomes %XX (upper-case hex).
// libpq decodes user name and password again, so any text survives.
std::string EscapePathSegment(std::string_view text);

// "postgres://user:password@host:port/database?sslmode=ssl" with user and
// password escaped as path segments; the other parts are written as they are.
// libpq ends the credentials at the first "@" and the user name at the first
// ":", so those are written %40 and %3A there as well (libpq decodes them).
std::string ConnectionUrl(std::string_view user, std::string_view password, std::string_view host,
                          std::string_view port, std::string_view database, std::string_view ssl);

}  // namespace database
