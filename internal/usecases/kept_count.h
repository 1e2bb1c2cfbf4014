#pragma once
// The row counts that the database keeps per table and merchant (the table
// row_count_delta, written by triggers in the same transaction as every
// change; see db/schema.sql): the sum of a table's deltas over some merchants
// is count(*) of their rows in every snapshot, read from a few short rows
// instead of the whole table.
#include <string_view>

#include "pkg/sql/query.h"

namespace usecases {

// The count of `table`'s rows as a query with one row and its number in
// "count". Its merchant column is "merchant_id": the caller's tenant scope
// applied to it (Tenant::ScopeRead, ScopeOwn) narrows it to the rows that
// the same scope applied to the table leaves. Only the tables that
// db/schema.sql counts (keep_row_counts) have kept counts.
sql::Query KeptCount(sql::Executor& db, std::string_view table);

}  // namespace usecases
