#pragma once
// Validation rules of a request field, written as text ("required,min=5") and
// parsed at compile time: a misspelt rule stops the build.
#include <array>
#include <cstdint>
#include <string_view>

namespace binding {

enum class RuleKind : uint8_t { kRequired, kEmail, kMin, kLen };

struct Rule {
  RuleKind kind = RuleKind::kRequired;
  uint32_t limit = 0;  // N of min=N and len=N

  // The rule's name as written in validation messages (without its parameter).
  constexpr std::string_view Name() const {
    switch (kind) {
      case RuleKind::kRequired: return "required";
      case RuleKind::kEmail: return "email";
      case RuleKind::kMin: return "min";
      case RuleKind::kLen: return "len";
    }
    return "";
  }
};

struct Rules {
  static constexpr std::size_t kCapacity = 4;
  std::array<Rule, kCapacity> items{};
  std::size_t count = 0;

  constexpr const Rule* begin() const { return items.data(); }
  constexpr const Rule* end() const { return items.data() + count; }
};

namespace detail {

// Never defined: reaching a call during constant evaluation turns a bad rule
// text into a compile error that names the fault.
void unknown_validation_rule();
void bad_rule_parameter();
void too_many_validation_rules();

consteval uint32_t ParseLimit(std::string_view digits) {
  if (digits.empty()) bad_rule_parameter();
  uint32_t limit = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') bad_rule_parameter();
    limit = limit * 10 + static_cast<uint32_t>(c - '0');
  }
  return limit;
}

consteval Rule ParseRule(std::string_view text) {
  const std::size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  if (equals == std::string_view::npos) {
    if (name == "required") return {RuleKind::kRequired, 0};
    if (name == "email") return {RuleKind::kEmail, 0};
    unknown_validation_rule();
  }
  const uint32_t limit = ParseLimit(text.substr(equals + 1));
  if (name == "min") return {RuleKind::kMin, limit};
  if (name == "len") return {RuleKind::kLen, limit};
  unknown_validation_rule();
  return {};
}

}  // namespace detail

// "required,email" -> [required, email]; an empty text gives no rules.
consteval Rules ParseRules(std::string_view text) {
  Rules rules;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    if (rules.count == Rules::kCapacity) detail::too_many_validation_rules();
    rules.items[rules.count++] = detail::ParseRule(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return rules;
}

}  // namespace binding
