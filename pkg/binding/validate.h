#pragma once
// Validation of a described record by its field rules. Each failing field
// gives one line, in field order, naming the first rule it fails:
//   Key: 'AuthRequest.Email' Error:Field validation for 'Email' failed on the 'required' tag
// Nested records are checked too, their keys extended by the field name
// (Outer.Inner.Field) and, for list elements, the index (Outer.Items[0].Field).
#include <cstddef>
#include <string>
#include <string_view>

#include "pkg/binding/field.h"
#include "pkg/json/utf8.h"
#include "pkg/result/result.h"

namespace binding {
namespace detail {

// An e-mail address after RFC 5322: a dot-atom or quoted local part, "@",
// and a host name of at least two labels.
bool IsEmail(std::string_view text);

// Adds one failure line (after a line feed when `lines` is not empty).
void AppendFailure(std::string& lines, std::string_view key, std::string_view field, std::string_view rule);

inline bool Passes(const std::string& value, const Rule& rule) {
  switch (rule.kind) {
    case RuleKind::kRequired: return !value.empty();
    case RuleKind::kEmail: return IsEmail(value);
    case RuleKind::kMin: return json::utf8::CountRunes(value) >= rule.limit;
    case RuleKind::kLen: return json::utf8::CountRunes(value) == rule.limit;
  }
  return false;
}

inline bool Passes(bool value, const Rule&) { return value; }

template <Number T>
bool Passes(T value, const Rule& rule) {
  switch (rule.kind) {
    case RuleKind::kRequired: return value != 0;
    case RuleKind::kMin: return value >= static_cast<T>(rule.limit);
    case RuleKind::kLen: return value == static_cast<T>(rule.limit);
    case RuleKind::kEmail: return false;
  }
  return false;
}

template <JsonObject T>
bool Passes(const T& value, const Rule&) {
  return !value.is_null();
}

template <List T>
bool Passes(const T& value, const Rule& rule) {
  switch (rule.kind) {
    case RuleKind::kRequired: return !value.empty();
    case RuleKind::kMin: return value.size() >= rule.limit;
    case RuleKind::kLen: return value.size() == rule.limit;
    case RuleKind::kEmail: return false;
  }
  return false;
}

// An absent optional fails whatever rule it carries; a present one passes
// `required` and is checked by the other rules like a plain member.
template <Optional T>
bool Passes(const T& value, const Rule& rule) {
  if (!value) return false;
  if constexpr (Described<typename T::value_type>) {
    return true;  // records carry no rules but required
  } else {
    return rule.kind == RuleKind::kRequired || Passes(*value, rule);
  }
}

template <class T>
const Rule* FirstFailure(const T& value, const Rules& rules) {
  if constexpr (!Described<T>) {  // a record member has no rules of its own
    for (const Rule& rule : rules) {
      if (!Passes(value, rule)) return &rule;
    }
  }
  return nullptr;
}

template <Described T>
void ValidateRecord(const T& record, std::string& key, std::string& lines);

// Descends into records held by a member that passed its own rules.
template <class T>
void ValidateNested(const T& value, std::string& key, std::string& lines) {
  if constexpr (Described<T>) {
    ValidateRecord(value, key, lines);
  } else if constexpr (Optional<T>) {
    if (value) ValidateNested(*value, key, lines);
  } else if constexpr (List<T>) {
    if constexpr (Described<typename T::value_type> || Optional<typename T::value_type>) {
      const std::size_t mark = key.size();
      for (std::size_t i = 0; i < value.size(); ++i) {
        key += '[';
        key += std::to_string(i);
        key += ']';
        ValidateNested(value[i], key, lines);
        key.resize(mark);
      }
    }
  }
}

// `key` holds the namespace of `record` ("AuthRequest", "Outer.Items[0]").
template <Described T>
void ValidateRecord(const T& record, std::string& key, std::string& lines) {
  ForEachField<T>([&](const auto& field) {
    const std::size_t mark = key.size();
    key += '.';
    key += field.name;
    const auto& member = record.*field.member;
    if (const Rule* failed = FirstFailure(member, field.rules)) {
      AppendFailure(lines, key, field.name, failed->Name());
    } else {
      ValidateNested(member, key, lines);
    }
    key.resize(mark);
  });
}

}  // namespace detail

// Checks every field rule of the record; the failure text lists each failing field.
template <Described T>
Status Validate(const T& record) {
  std::string key(T::kName);
  std::string lines;
  detail::ValidateRecord(record, key, lines);
  if (lines.empty()) return {};
  return Err(std::move(lines));
}

}  // namespace binding
