#pragma once
// Binding requests into described records (see field.h for how a record
// describes its fields), then validating them by their field rules.
//
//   Result<AuthRequest> request = binding::BindJSON<AuthRequest>(c.Body());
//   if (!request) { /* 400 with request.message() */ }
#include <map>
#include <string>
#include <string_view>

#include "pkg/binding/field.h"
#include "pkg/binding/json_decode.h"
#include "pkg/binding/query_decode.h"
#include "pkg/binding/validate.h"
#include "pkg/result/result.h"

namespace binding {

// Decodes the whole body as JSON (whatever the content type) into a T, then
// validates it. Failures: "EOF" for an empty body, the decoder's description
// of a malformed one, a type-mismatch text naming the field, or the
// validation lines.
template <Described T>
Result<T> BindJSON(std::string_view body) {
  Result<detail::Node> parsed = detail::ParseBody(body);
  if (!parsed) return parsed.error();
  T record{};
  const detail::PathStep root{nullptr, T::kName};
  if (!parsed.value().is_null()) {
    if (Status decoded = detail::DecodeRecord(record, parsed.value(), root); !decoded) return decoded.error();
  }
  if (Status valid = Validate(record); !valid) return valid.error();
  return record;
}

// Fills a T from query parameters by field key, then validates it. A number
// or bool that does not parse fails with the parser's text.
template <Described T>
Result<T> BindQuery(const QueryLookup& lookup) {
  T record{};
  if (Status decoded = detail::DecodeQuery(record, lookup); !decoded) return decoded.error();
  if (Status valid = Validate(record); !valid) return valid.error();
  return record;
}

template <Described T>
Result<T> BindQuery(const std::map<std::string, std::string>& query) {
  return BindQuery<T>([&query](std::string_view key) -> std::optional<std::string> {
    const auto found = query.find(std::string(key));
    if (found == query.end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace binding
