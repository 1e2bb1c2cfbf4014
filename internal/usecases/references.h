#pragma once
// The references a row names, checked against the tenant rule before the row
// is written: every id must name a row within the reach of the row's merchant
// (Tenant::ScopeReach). An id out of reach and an id that names no row get
// the same refusal, so a reply tells nothing about another tenant's ids.
//
//   Status ok = CheckReferences(tx, {{"province", "province", city.province_id}}, city.merchant_id);
//   // ok.kind() == ErrorKind::kInvalid, ok.message() == "province not found"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/query.h"

namespace usecases {

// One row that a row names: the table, the name used in the refusal
// ("<name> not found") and the id; an absent or empty id names nothing.
struct Reference {
  std::string_view table;
  std::string_view name;
  std::optional<std::string> id;
};
using References = std::vector<Reference>;

// Reads every named table once (one exchange with the server, each id asked
// once however many references name it) and refuses
// with the first reference, in the given order, whose row is missing or out
// of reach: ErrorKind::kInvalid and "<name> not found". A failed read is its
// own error.
Status CheckReferences(sql::Executor& db, const References& references,
                       const std::optional<std::string>& row_merchant);

}  // namespace usecases
