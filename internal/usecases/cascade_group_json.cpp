// The stored JSON form of captured cascade groups.
#include <string>
#include <utility>

#include "internal/usecases/cascade.h"

namespace usecases {
namespace {

// Leaves `out` untouched when the member is missing or null, so the caller has to pass a field
// that already holds the default; DecodeGroup passes those of a new group.
Status DecodeText(const json::Value& group, const char* key, std::string& out) {
  auto member = group.find(key);
  if (member == group.end() || member->is_null()) return {};
  if (!member->is_string()) return Err(std::string("cascade group member \"") + key + "\" is not text");
  out = member->get<std::string>();
  return {};
}

// Appends to `out` and stops at the first bad record. Records added before it do not get out,
// because DecodeGroup then returns the error instead of the group.
Status DecodeRecords(const json::Value& group, std::vector<json::Map>& out) {
  auto member = group.find("records");
  if (member == group.end() || member->is_null()) return {};
  if (!member->is_array()) return Err("cascade group member \"records\" is not an array");
  for (const json::Value& record : *member) {
    if (!record.is_object()) return Err("cascade group record is not an object");
    out.emplace_back(record);
  }
  return {};
}

Result<CascadeGroup> DecodeGroup(const json::Value& value) {
  if (!value.is_object()) return Err("cascade group is not an object");
  CascadeGroup group;
  // Each key is paired with a pointer to its field in `group`, so one loop fills all three. If
  // several are wrong, the first in this order is the one reported.
  for (auto [key, member] : {std::pair{"table", &group.Table}, std::pair{"fk_column", &group.FKColumn},
                             std::pair{"delete_rule", &group.DeleteRule}}) {
    if (Status status = DecodeText(value, key, *member); !status) return status.error();
  }
  if (Status status = DecodeRecords(value, group.Records); !status) return status.error();
  return group;
}

}  // namespace

json::Value CascadeGroupsToJSON(const std::vector<CascadeGroup>& groups) {
  json::Value out = json::Value::array();
  for (const CascadeGroup& group : groups) {
    json::Value records = json::Value::array();
    // Each record is converted from json::Map to json::Value, the type of the output tree;
    // DecodeRecords converts the other way.
    for (const json::Map& record : group.Records) records.push_back(json::Value(record));
    out.push_back({{"table", group.Table},
                   {"fk_column", group.FKColumn},
                   {"delete_rule", group.DeleteRule},
                   {"records", std::move(records)}});
  }
  return out;
}

// Decoding is all or nothing: one bad group in a list of three gives its error and none of the
// other two.
Result<std::vector<CascadeGroup>> CascadeGroupsFromJSON(const json::Value& value) {
  std::vector<CascadeGroup> groups;
  if (value.is_null()) return groups;
  if (!value.is_array()) return Err("cascade data is not an array");
  for (const json::Value& element : value) {
    auto group = DecodeGroup(element);
    if (!group) return group.error();
    groups.push_back(std::move(group.value()));
  }
  return groups;
}

}  // namespace usecases
