#pragma once
// Writing bound values into statement text as SQL literals.
//
// Each "?" of a text is replaced by the next value. Only the statement's own
// placeholders are seen: a "?" inside a quoted literal or identifier written
// in the statement text itself, or a jsonb "?" operator, is taken as a
// placeholder too, so such text must come in as a bound value instead.
#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/connection.h"
#include "pkg/sql/value.h"

namespace sql {

// Text and JSON through libpq's literal quoting, integers as digits, doubles
// in shortest round-trip form, TRUE/FALSE, NULL, timestamps as quoted
// wall-clock text. Negative numbers are parenthesised so that a preceding
// "-" cannot turn them into a comment.
Result<std::string> Literal(Connection& conn, const Value& value);

// A list becomes "(a, b, c)"; an empty list "(NULL)", which matches nothing.
Result<std::string> Literal(Connection& conn, const Param& param);

// `text` with every "?" replaced by the literal of the next parameter; the
// number of placeholders must equal the number of parameters.
Result<std::string> Bind(Connection& conn, std::string_view text, const std::vector<Param>& params);

// The number forms used by Literal; DoubleDigits is the finite value's
// shortest round-trip form without parentheses.
std::string IntegerLiteral(int64_t value);
std::string DoubleLiteral(double value);
std::string DoubleDigits(double value);

}  // namespace sql
