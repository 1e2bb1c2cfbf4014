#pragma once
// How a request record describes its fields once, for decoding, query
// binding and validation alike:
//
//   struct AuthRequest {
//     std::string Email;
//     std::string Password;
//     static constexpr auto kName = "AuthRequest";
//     static auto Fields() {
//       return binding::Fields(binding::Field("Email", "email", &AuthRequest::Email, "required,email"),
//                              binding::Field("Password", "password", &AuthRequest::Password, "required,min=5"));
//     }
//   };
//
// Each field gives its declared name (used in validation messages), its JSON
// member / query key, the member, and its rules. Rules are checked at compile
// time, against their syntax and against the member's type.
#include <nlohmann/json.hpp>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "pkg/binding/rules.h"

namespace binding {

template <class T>
concept Described = requires {
  { T::kName } -> std::convertible_to<std::string_view>;
  T::Fields();
};

template <class T>
concept Text = std::same_as<T, std::string>;
template <class T>
concept Boolean = std::same_as<T, bool>;
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;
template <class T>
concept Floating = std::floating_point<T>;
template <class T>
concept Number = Integer<T> || Floating<T>;
// A free JSON member: an object of any JSON values.
template <class T>
concept JsonObject = std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>;

template <class T>
struct IsOptionalT : std::false_type {};
template <class T>
struct IsOptionalT<std::optional<T>> : std::true_type {};
template <class T>
concept Optional = IsOptionalT<T>::value;

template <class T>
struct IsListT : std::false_type {};
template <class T>
struct IsListT<std::vector<T>> : std::true_type {};
template <class T>
concept List = IsListT<T>::value;

// Member types a field may have: text, bool, numbers, free JSON objects,
// described records, and optionals and lists of those.
template <class T>
consteval bool IsSupportedMember() {
  if constexpr (Optional<T> || List<T>) {
    using Inner = typename T::value_type;
    // std::vector<bool> hands out proxies instead of references.
    return !Optional<Inner> && !(List<T> && Boolean<Inner>) && IsSupportedMember<Inner>();
  } else {
    return Text<T> || Boolean<T> || Number<T> || JsonObject<T> || Described<T>;
  }
}

// Whether a rule means something for a member type: required for all but
// records; email for text; min and len for text, numbers and lists.
template <class T>
consteval bool RuleFits(RuleKind kind) {
  if constexpr (Optional<T>) {
    return kind == RuleKind::kRequired || RuleFits<typename T::value_type>(kind);
  } else if constexpr (Text<T>) {
    return true;
  } else if constexpr (Number<T> || List<T>) {
    return kind != RuleKind::kEmail;
  } else if constexpr (Boolean<T> || JsonObject<T>) {
    return kind == RuleKind::kRequired;
  } else {
    return false;
  }
}

template <class Record, class Member>
struct FieldDef {
  std::string_view name;  // declared field name, as validation messages show it
  std::string_view key;   // JSON member name and query parameter key
  Member Record::*member;
  Rules rules;
};

namespace detail {
void rule_does_not_fit_member_type();  // never defined: see rules.h
}  // namespace detail

template <class Record, class Member>
consteval FieldDef<Record, Member> Field(std::string_view name, std::string_view key, Member Record::*member,
                                          std::string_view rules = {}) {
  static_assert(IsSupportedMember<Member>(), "unsupported member type for a request field");
  const Rules parsed = ParseRules(rules);
  for (const Rule& rule : parsed) {
    if (!RuleFits<Member>(rule.kind)) detail::rule_does_not_fit_member_type();
  }
  return {name, key, member, parsed};
}

template <class... Defs>
constexpr std::tuple<Defs...> Fields(Defs... defs) {
  return {defs...};
}

// Calls fn(field) for every field of T in declaration order.
template <Described T, class Fn>
void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field), ...); }, T::Fields());
}

}  // namespace binding
