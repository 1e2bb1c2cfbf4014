#pragma once
// Strict binding of a JSON body, as create, update, login and the action
// endpoints do it.
#include <optional>
#include <utility>

#include "pkg/binding/binding.h"
#include "pkg/response/response.h"
#include "pkg/router/context.h"

namespace handlers {

// The bound request, or nothing after replying 400 with the binder's text,
// which is also recorded for the request log.
template <class Request>
std::optional<Request> BindStrict(router::Context& c) {
  auto bound = binding::BindJSON<Request>(c.Body());
  if (!bound) {
    response::Error(c, 400, bound.message());
    c.AddError(bound.message());
    return std::nullopt;
  }
  return std::move(*bound);
}

}  // namespace handlers
