#pragma once
// Filling a described record from query parameters by key. Text members take
// the text as given; numbers and booleans are parsed, an empty text leaving
// them at their empty value. Only text, number and bool members (and
// optionals of them) can come from a query string.
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/binding/field.h"
#include "pkg/binding/text_parse.h"
#include "pkg/result/result.h"

namespace binding {

// The decoded value of a query parameter, or nothing when it is absent.
using QueryLookup = std::function<std::optional<std::string>(std::string_view key)>;

namespace detail {

template <class T>
inline constexpr bool kQueryMember = Text<T> || Boolean<T> || Number<T>;

template <class T>
Status DecodeQueryValue(T& out, const std::string& text) {
  if constexpr (Optional<T>) {
    static_assert(kQueryMember<typename T::value_type>, "query parameters fill only text, number and bool members");
    if (text.empty() && !Text<typename T::value_type>) return {};
    return DecodeQueryValue(out.emplace(), text);
  } else {
    static_assert(kQueryMember<T>, "query parameters fill only text, number and bool members");
    if constexpr (Text<T>) {
      out = text;
      return {};
    } else {
      if (text.empty()) return {};
      if constexpr (Boolean<T>) {
        Result<bool> parsed = ParseBool(text);
        if (!parsed) return parsed.error();
        out = parsed.value();
      } else if constexpr (Floating<T>) {
        Result<double> parsed = ParseFloat(text, sizeof(T) * 8);
        if (!parsed) return parsed.error();
        out = static_cast<T>(parsed.value());
      } else if constexpr (std::numeric_limits<T>::is_signed) {
        Result<int64_t> parsed = ParseInt(text, sizeof(T) * 8);
        if (!parsed) return parsed.error();
        out = static_cast<T>(parsed.value());
      } else {
        Result<uint64_t> parsed = ParseUint(text, sizeof(T) * 8);
        if (!parsed) return parsed.error();
        out = static_cast<T>(parsed.value());
      }
      return {};
    }
  }
}

// Fills the fields of `record` in field order; stops at the first failure.
template <Described T>
Status DecodeQuery(T& record, const QueryLookup& lookup) {
  Status status;
  ForEachField<T>([&](const auto& field) {
    if (!status) return;
    if (std::optional<std::string> text = lookup(field.key)) status = DecodeQueryValue(record.*field.member, *text);
  });
  return status;
}

}  // namespace detail
}  // namespace binding
