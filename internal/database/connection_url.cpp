#include "internal/database/connection_url.h"

#include <cctype>
#include <string_view>

namespace database {
namespace {

bool Unreserved(unsigned char c) {
  return std::isalnum(c) || std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// A path segment with the characters that end this part of libpq's URI also encoded.
std::string EscapeCredential(std::string_view text, std::string_view also) {
  std::string out;
  for (char ch : EscapePathSegment(text)) {
    if (also.find(ch) == std::string_view::npos) {
      out += ch;
    } else {
      out += ch == '@' ? "%40" : "%3A";
    }
  }
  return out;
}

}  // namespace

std::string EscapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string ConnectionUrl(std::string_view user, std::string_view password, std::string_view host,
                          std::string_view port, std::string_view database, std::string_view ssl) {
  std::string url = "postgres://";
  url += EscapeCredential(user, ":@");
  url += ':';
  url += EscapeCredential(password, "@");
  url += '@';
  url += host;
  url += ':';
  url += port;
  url += '/';
  url += database;
  url += "?sslmode=";
  url += ssl;
  return url;
}

}  // namespace database
