#include "internal/database/connection_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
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

// A character that would end a host inside a URL's server list.
bool EndsHost(unsigned char c) {
  return std::isspace(c) || std::iscntrl(c) || std::string_view("/?#@,[]").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

Result<Server> ParseServer(std::string_view text) {
  const auto invalid = [text](std::string_view why) {
    return Err(ErrorKind::kInvalid, "server \"" + std::string(text) + "\" " + std::string(why));
  };
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return invalid("must be written host:port");
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const std::string_view bare = bracketed ? host.substr(1, host.size() - 2) : host;
  if (bare.empty()) return invalid("has no host");
  const bool usable = std::none_of(bare.begin(), bare.end(), [bracketed](unsigned char c) {
    return EndsHost(c) || (c == ':' && !bracketed);
  });
  if (!usable) return invalid("has a host that cannot be written in a connection URL");
  int number = 0;
  const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || failure != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
    return invalid("has no port from 1 to 65535");
  }
  return Server{std::string(host), std::string(port)};
}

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

std::string ConnectionUrl(std::string_view user, std::string_view password, const std::vector<Server>& servers,
                          std::string_view database, std::string_view ssl, std::string_view session_attrs) {
  std::string url = "postgres://";
  url += EscapeCredential(user, ":@");
  url += ':';
  url += EscapeCredential(password, "@");
  url += '@';
  for (size_t i = 0; i < servers.size(); ++i) {
    if (i > 0) url += ',';
    url += servers[i].host;
    url += ':';
    url += servers[i].port;
  }
  url += '/';
  url += database;
  url += "?sslmode=";
  url += ssl;
  if (!session_attrs.empty()) {
    url += "&target_session_attrs=";
    url += session_attrs;
  }
  return url;
}

}  // namespace database
