#pragma once
// The client address behind forwarding proxies.
#include <optional>
#include <string>
#include <string_view>

namespace router {

// True for an IPv4 or IPv6 address in text form.
bool IsIPAddress(std::string_view text);

// The first entry of a forwarding header ("203.0.113.5, 10.0.0.1") when every
// comma-separated entry, spaces trimmed, is an IP address.
std::optional<std::string> FirstForwardedIP(std::string_view header);

}  // namespace router
