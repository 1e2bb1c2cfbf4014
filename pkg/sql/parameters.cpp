/*
 * Builds the text and the value lists of a statement whose values travel apart from it.
 * BindParameters copies the text and, at each question mark, AddParam writes one placeholder or a
 * parenthesised list of them; AddValue converts through TypedValue and appends to the output's
 * three parallel vectors. Numbering follows the size of those vectors, so several calls on one
 * output continue the same sequence.
 */
#include "pkg/sql/parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pkg/sql/literal.h"
#include "pkg/sql/timestamp_text.h"

namespace sql {
namespace {

// PostgreSQL's type identifiers (pg_type.oid); 0 leaves the type to the server.
constexpr Oid kUntyped = 0;
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt4 = 23;
constexpr Oid kNumeric = 1700;

struct Typed {
  std::string text;
  Oid type = kUntyped;
  bool null = false;
};

// Text travels as a C string, so it cannot hold a NUL byte.
Result<Typed> UntypedText(const std::string& text) {
  if (text.find('\0') != std::string::npos) return Err("sql: text value contains a NUL byte");
  return Typed{text};
}

// Gives the value's text without quotes, since it is sent as data: the string it's stays it's, and
// -5 needs no parentheses.
Result<Typed> TypedValue(const Value& value) {
  struct Visitor {
    Result<Typed> operator()(std::monostate) const { return Typed{"", kUntyped, true}; }
    Result<Typed> operator()(const std::string& s) const { return UntypedText(s); }
    Result<Typed> operator()(int64_t v) const {
      // 5 goes as int4, while 1 << 40 = 1099511627776 exceeds 2147483647 and goes as int8.
      const bool fits = v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
      return Typed{std::to_string(v), fits ? kInt4 : kInt8};
    }
    Result<Typed> operator()(double v) const {
      if (std::isnan(v)) return Typed{"NaN"};
      if (std::isinf(v)) return Typed{v > 0 ? "Infinity" : "-Infinity"};
      return Typed{DoubleDigits(v), kNumeric};
    }
    Result<Typed> operator()(bool v) const { return Typed{v ? "true" : "false", kBool}; }
    Result<Typed> operator()(const Timestamp& v) const { return Typed{FormatTimestamp(v)}; }
    Result<Typed> operator()(const JsonText& v) const { return UntypedText(v.text); }
  };
  return std::visit(Visitor{}, value);
}

Status AddValue(const Value& value, ParamStatement& out) {
  auto typed = TypedValue(value);
  if (!typed) return typed.error();
  out.values.push_back(std::move(typed->text));
  out.nulls.push_back(typed->null);
  out.types.push_back(typed->type);
  // Runs after the push, so the first value is $1. The three vectors must grow together, because
  // index n-1 in each describes $n.
  out.text += "$" + std::to_string(out.values.size());
  return {};
}

Status AddParam(const Param& param, ParamStatement& out) {
  if (!param.is_list) return AddValue(param.value, out);
  if (param.list.empty()) {
    // Takes no number and adds no value; a comparison with NULL does not come out true, so IN
    // (NULL) selects nothing.
    out.text += "(NULL)";
    return {};
  }
  out.text += "(";
  for (size_t i = 0; i < param.list.size(); ++i) {
    if (i > 0) out.text += ", ";
    if (auto added = AddValue(param.list[i], out); !added) return added;
  }
  out.text += ")";
  return {};
}

}  // namespace

Status MatchPlaceholders(std::string_view text, size_t params) {
  const size_t placeholders = static_cast<size_t>(std::count(text.begin(), text.end(), '?'));
  if (placeholders == params) return {};
  return Err("sql: " + std::to_string(placeholders) + " placeholders but " + std::to_string(params) +
             " values in \"" + std::string(text) + "\"");
}

Status BindParameters(std::string_view text, const std::vector<Param>& params, ParamStatement& out) {
  if (auto matched = MatchPlaceholders(text, params.size()); !matched) return matched;
  size_t next = 0;
  for (char c : text) {
    if (c != '?') {
      out.text += c;
      continue;
    }
    // A refused value leaves out partly filled, so the caller must drop it on error.
    if (auto added = AddParam(params[next++], out); !added) return added;
  }
  return {};
}

}  // namespace sql
