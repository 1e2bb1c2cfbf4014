#pragma once
// Conversions between the values of listing rows and filters and the SQL
// values of the access layer.
#include "pkg/json/json.h"
#include "pkg/sql/value.h"

namespace datatable {

// A column value as it appears in a listing row: text as a string, numbers
// as numbers, booleans, timestamps as RFC 3339 text, JSON documents as their
// text, NULL as null. Text is moved out of `value`.
json::Map CellValue(sql::Value&& value);

// An additional-filter value as a bound parameter: text, integer, float and
// boolean as themselves, null as NULL. An integer beyond the signed 64-bit
// range binds as a float; an array or object binds as its JSON text.
sql::Param FilterValue(const json::Map& value);

}  // namespace datatable
