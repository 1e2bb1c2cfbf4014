/*
 * Undoes one logged change by writing the JSON kept in its entry back through the caller's
 * transaction, or by deleting the row that a create made. Stored documents are decoded, reduced to
 * their plain-valued members and bound as typed column values; deleted rows go back in by an
 * upsert on id. Nothing here commits or rolls back: a returned error is what makes the surrounding
 * transaction drop the writes already made, so each failure has to be passed up.
 */
#include "internal/usecases/activity_log_revert.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "internal/usecases/cascade.h"

namespace usecases {
namespace {

// A kept member's value as a bound parameter, keeping its JSON kind.
sql::Param ValueOf(const json::Map& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>();
  // The parser marks a non-negative integer as unsigned, so a stored 5 skips this line and is
  // bound as int64_t by the next check, while -5 is taken here. A fraction such as 2.5 falls
  // through to double.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(value.get<uint64_t>());
  }
  // Only numbers may get this far: get<double>() throws on a null, a list or an object, so a
  // record has to pass through cleanRecordMap before Columns.
  return value.get<double>();
}

std::vector<sql::Column> Columns(const json::Map& record) {
  std::vector<sql::Column> columns;
  columns.reserve(record.size());
  for (const auto& [name, value] : record.items()) columns.push_back({name, ValueOf(value)});
  return columns;
}

// A stored document decoded; the decoder's text on failure.
template <class Json>
Result<Json> Decode(const sql::JsonText& document) {
  try {
    return Json::parse(document.text);
  } catch (const typename Json::parse_error& e) {
    return Err(e.what());
  }
}

// Text can be valid JSON and still hold no row: a stored null parses, then fails here with "a JSON
// null is not an object".
Result<json::Map> DecodeObject(const sql::JsonText& document) {
  auto decoded = Decode<json::Map>(document);
  if (!decoded) return decoded.error();
  if (!decoded->is_object()) return Err(std::string("a JSON ") + decoded->type_name() + " is not an object");
  return decoded;
}

// Inserts the row, or restores these values where its id still exists.
Status PutBack(sql::Tx& tx, const std::string& table, const json::Map& record) {
  auto written = tx.Upsert(table, Columns(cleanRecordMap(record)), "id");
  if (!written) return written.error();
  return {};
}

}  // namespace

json::Map cleanRecordMap(const json::Map& record) {
  json::Map kept = json::Map::object();
  for (const auto& [name, value] : record.items()) {
    if (value.is_string() || value.is_number() || value.is_boolean()) kept[name] = value;
  }
  return kept;
}

Status revertCreate(sql::Tx& tx, const domain::ActivityLog& entry, const database::CascadeRules& rules) {
  size_t dependents = 0;
  // The count has to come before the delete, in the same transaction, because a cascading foreign
  // key would remove the very rows being looked for.
  for (const CascadeGroup& group : CaptureCascade(tx, rules, entry.TargetTable, entry.record_id)) {
    dependents += group.Records.size();
  }
  if (dependents > 0) {
    const std::string counted = std::to_string(dependents) + (dependents == 1 ? " row depends" : " rows depend");
    return Err(ErrorKind::kConflict, "cannot revert the create: " + counted +
                                         " on this row; delete the row instead, which removes them with it and "
                                         "can itself be reverted");
  }
  auto deleted = tx.Table(entry.TargetTable).Where("id = ?", entry.record_id).Delete();
  if (!deleted) return deleted.error();
  return {};
}

Status revertUpdate(sql::Tx& tx, const domain::ActivityLog& entry) {
  if (!entry.old_data) return Err("no old data to revert");
  auto old_data = DecodeObject(*entry.old_data);
  if (!old_data) return Err("failed to parse old data: " + old_data.message());
  json::Map values = cleanRecordMap(*old_data);
  values.erase("created_on");
  values.erase("created_by");
  auto updated = tx.UpdateById(entry.TargetTable, Columns(values), entry.record_id);
  if (!updated) return updated.error();
  return {};
}

Status revertDelete(sql::Tx& tx, const domain::ActivityLog& entry) {
  std::vector<CascadeGroup> groups;
  if (entry.cascade_data) {
    auto document = Decode<json::Value>(*entry.cascade_data);
    if (!document) return Err("failed to parse cascade data: " + document.message());
    auto decoded = CascadeGroupsFromJSON(*document);
    if (!decoded) return Err("failed to parse cascade data: " + decoded.message());
    groups = std::move(decoded.value());
  }
  // With groups [city, district] the district rows are written first, ahead of the city they
  // reference, and the deleted row itself comes last. The references hold again only once all of
  // them are in.
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    for (const json::Map& record : group->Records) {
      if (Status put = PutBack(tx, group->Table, record); !put) return put;
    }
  }
  if (!entry.old_data) return {};
  // A deleted row that cannot be read back is a failed revert, not a
  // success that restored only the rows below it.
  auto deleted_row = DecodeObject(*entry.old_data);
  if (!deleted_row) return Err("failed to parse old data: " + deleted_row.message());
  return PutBack(tx, entry.TargetTable, *deleted_row);
}

}  // namespace usecases
