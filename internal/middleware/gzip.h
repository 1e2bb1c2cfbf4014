#pragma once
// gzip compression of a whole reply body.
#include "pkg/result/result.h"

#include <string>
#include <string_view>

namespace middleware {

// The data as one gzip member (RFC 1952).
Result<std::string> Gzip(std::string_view data);

}  // namespace middleware
