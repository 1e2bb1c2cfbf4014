#pragma once
// Bound values sent beside the statement text instead of inside it, for
// statements the server prepares once and runs again with new values.
//
// Each "?" of a bound text becomes the next "$n". A value travels as text
// with the type its literal would have had (see literal.h), so a statement
// means the same whichever way it is sent: integers as int4 (int8 when they
// do not fit), doubles as numeric (NaN and the infinities untyped), booleans
// as bool, and text, JSON, timestamps and NULL untyped, for the server to
// take from their context as it does with a quoted literal.
#include <libpq-fe.h>

#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/value.h"

namespace sql {

// A statement text with "$n" placeholders and the values they stand for.
struct ParamStatement {
  std::string text;
  std::vector<std::string> values;
  std::vector<bool> nulls;
  std::vector<Oid> types;
};

// Whether `text` has one "?" per parameter; the error names the text.
Status MatchPlaceholders(std::string_view text, size_t params);

// Appends `text` to `out`, each "?" replaced by the placeholder of the next
// parameter, whose value is added to `out`; a list becomes "($a, $b)" (an
// empty one "(NULL)"). The number of placeholders must equal the number of
// parameters.
Status BindParameters(std::string_view text, const std::vector<Param>& params, ParamStatement& out);

}  // namespace sql
