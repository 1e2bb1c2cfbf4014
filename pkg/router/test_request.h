/*
 * Puts a method, target and header pairs into an in-memory HTTP/1.1 request.
 */
#pragma once
// Builds requests for the router's unit tests.
#include <initializer_list>
#include <string>
#include <utility>

#include "pkg/router/context.h"

namespace router::testing {

inline Request MakeRequest(http::verb method, std::string target,
                           std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
  Request request(method, target, 11);
  // insert keeps a repeated name as another field; set would replace it.
  for (const auto& [name, value] : headers) request.insert(name, value);
  return request;
}

}  // namespace router::testing
