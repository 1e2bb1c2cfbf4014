/*
 * Checks address text with Asio's parser and takes the client address from a forwarding header
 * when the whole list parses.
 */
#include "pkg/router/client_ip.h"

#include <boost/asio/ip/address.hpp>

#include "pkg/router/text.h"

namespace router {

bool IsIPAddress(std::string_view text) {
  // The parser accepts an IPv6 scope, as in "fe80::1%eth0", so '%' is refused beforehand.
  if (text.empty() || text.find('%') != std::string_view::npos) return false;
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(text), ec);
  return !ec;
}

std::optional<std::string> FirstForwardedIP(std::string_view header) {
  if (header.empty()) return std::nullopt;
  std::optional<std::string> first;
  while (true) {
    size_t comma = header.find(',');
    std::string_view entry = TrimSpaces(header.substr(0, comma));
    if (!IsIPAddress(entry)) return std::nullopt;
    if (!first) first = std::string(entry);
    if (comma == std::string_view::npos) return first;
    header.remove_prefix(comma + 1);
  }
}

}  // namespace router
