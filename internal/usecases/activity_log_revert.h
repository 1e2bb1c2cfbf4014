#pragma once
// The undo of one recorded change, inside the revert's transaction. Every
// table and column name taken from the entry is written as a quoted
// identifier, every value as a literal.
#include "internal/database/cascade_rules.h"
#include "internal/domain/activity_log.h"
#include "pkg/json/json.h"
#include "pkg/result/result.h"
#include "pkg/sql/tx.h"

namespace usecases {

// The members of a decoded row whose value is text, a number or a boolean:
// the columns that were not NULL, without relation members or lists.
json::Map cleanRecordMap(const json::Map& record);

// Deletes the created row (deleting nothing is no failure). Refused
// (ErrorKind::kConflict) while rows added since depend on it, found by the
// foreign-key rules: deleting it would take them along, and a revert cannot
// be reverted, while a delete can.
Status revertCreate(sql::Tx& tx, const domain::ActivityLog& entry, const database::CascadeRules& rules);
// Writes back the old values of the columns that were not NULL, except
// created_on and created_by.
Status revertUpdate(sql::Tx& tx, const domain::ActivityLog& entry);
// Puts back the captured dependents, deepest first, and then the deleted row.
// A row whose id still exists takes the captured values instead. Expects the
// transaction's foreign keys to be checked at commit.
Status revertDelete(sql::Tx& tx, const domain::ActivityLog& entry);

}  // namespace usecases
