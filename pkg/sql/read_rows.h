#pragma once
// Converting a libpq result into rows of typed values.
#include <libpq-fe.h>

#include <string_view>
#include <vector>

#include "pkg/sql/value.h"

namespace sql {

// Every row of a tuples result. Column values are typed by the column's type:
// text types as text, integers as int64_t, float and numeric as double, bool,
// timestamp and timestamptz as Timestamp, json and jsonb as JsonText, NULL as
// monostate; any other type (and a value its reader rejects) as its text.
std::vector<Row> ReadRows(const PGresult* result);

// One value in the text form the server sent for a column of type `type_oid`.
Value ReadValue(Oid type_oid, std::string_view text);

}  // namespace sql
