/*
 * Builds SQL text with the values written into it. Bind checks the placeholder count, then walks
 * the text once and takes a literal for each "?" in parameter order. The Param overload of Literal
 * calls the Value overload for each list item, and that one picks the form by the type the variant
 * holds. The first error ends the build and no partial text is returned.
 */
#include "pkg/sql/literal.h"

#include <charconv>
#include <cmath>

#include "pkg/sql/parameters.h"
#include "pkg/sql/timestamp_text.h"

namespace sql {
namespace {

// Needs at least one character, since front() on an empty string is undefined. Looking at the
// character rather than the value also wraps -0.0: "5" stays, "-0" becomes "(-0)".
std::string Negative(std::string digits) { return digits.front() == '-' ? "(" + digits + ")" : digits; }

}  // namespace

std::string IntegerLiteral(int64_t value) { return Negative(std::to_string(value)); }

std::string DoubleDigits(double value) {
  // The shortest form of a double takes at most 24 characters, so the
  // conversion always has room and its error code is never set.
  char buf[32];
  char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

std::string DoubleLiteral(double value) {
  // to_chars would write bare nan or inf, which SQL reads as names, so these leave before the
  // digits are made.
  if (std::isnan(value)) return "'NaN'";
  if (std::isinf(value)) return value > 0 ? "'Infinity'" : "'-Infinity'";
  return Negative(DoubleDigits(value));
}

Result<std::string> Literal(Connection& conn, const Value& value) {
  struct Visitor {
    Connection& conn;
    Result<std::string> operator()(std::monostate) const { return std::string("NULL"); }
    Result<std::string> operator()(const std::string& s) const { return conn.QuoteLiteral(s); }
    Result<std::string> operator()(int64_t v) const { return IntegerLiteral(v); }
    Result<std::string> operator()(double v) const { return DoubleLiteral(v); }
    Result<std::string> operator()(bool v) const { return std::string(v ? "TRUE" : "FALSE"); }
    Result<std::string> operator()(const Timestamp& v) const { return "'" + FormatTimestamp(v) + "'"; }
    Result<std::string> operator()(const JsonText& v) const { return conn.QuoteLiteral(v.text); }
  };
  return std::visit(Visitor{conn}, value);
}

Result<std::string> Literal(Connection& conn, const Param& param) {
  if (!param.is_list) return Literal(conn, param.value);
  if (param.list.empty()) return std::string("(NULL)");
  std::string out = "(";
  for (size_t i = 0; i < param.list.size(); ++i) {
    auto item = Literal(conn, param.list[i]);
    if (!item) return item.error();
    if (i > 0) out += ", ";
    out += *item;
  }
  return out + ")";
}

Result<std::string> Bind(Connection& conn, std::string_view text, const std::vector<Param>& params) {
  if (auto matched = MatchPlaceholders(text, params.size()); !matched) return matched.error();
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  for (char c : text) {
    if (c != '?') {
      out += c;
      continue;
    }
    // The index stays in range because the counts matched above. Inserted text is not scanned
    // again: "a = ? AND b = ?" with 'x?' and -2 gives a = 'x?' AND b = (-2).
    auto literal = Literal(conn, params[next++]);
    if (!literal) return literal.error();
    out += *literal;
  }
  return out;
}

}  // namespace sql
