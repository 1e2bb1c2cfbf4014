#pragma once
// The password hash that a login of an unknown e-mail is checked against.
#include <string_view>

namespace usecases {

// A bcrypt hash, of the cost the service hashes passwords with, of a random
// text that was thrown away once hashed. Checking a password against it takes
// as long as checking one against a user's hash, so that a login of an
// unknown e-mail answers in the time of a wrong password; no password
// anybody knows matches it.
inline constexpr std::string_view kDecoyHash = "$2b$10$kSY2YQ6wuVtuLyWc8ZPX3.H5m2YnbhBdIMS3/ssV5K/JXpAa.aa1.";

}  // namespace usecases
