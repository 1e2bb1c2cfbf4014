#pragma once
// What the request and reply records share: they describe their fields once
// (name, JSON key, member, rules) and everything else is derived from that.
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "internal/domain/row.h"
#include "internal/usecases/resource.h"
#include "pkg/binding/field.h"
#include "pkg/json/json.h"

namespace dto {

template <binding::Described Reply>
json::Value ToJSON(const Reply& reply);

namespace detail {

// One member of a reply record in its JSON form: nested records and lists of
// them by their own fields, a 32-bit float by its shortest decimal, absent
// optionals as null.
template <class Member>
json::Value MemberJSON(const Member& member) {
  if constexpr (binding::Optional<Member>) {
    return member ? MemberJSON(*member) : json::Value(nullptr);
  } else if constexpr (binding::Described<Member>) {
    return ToJSON(member);
  } else if constexpr (binding::List<Member>) {
    json::Value items = json::Value::array();
    for (const auto& item : member) items.push_back(MemberJSON(item));
    return items;
  } else if constexpr (std::is_same_v<Member, float>) {
    return json::Float32AsDouble(member);
  } else {
    return member;
  }
}

}  // namespace detail

// The JSON form of a reply record: its fields in declaration order.
template <binding::Described Reply>
json::Value ToJSON(const Reply& reply) {
  json::Value out = json::Value::object();
  binding::ForEachField<Reply>([&](const auto& field) {
    out[std::string(field.key)] = detail::MemberJSON(reply.*(field.member));
  });
  return out;
}

// A reply record filled from a row by matching JSON keys: every reply field
// whose key names a column of the row takes the column's value when the kinds
// agree (a NULL only reaches an optional field). Other fields stay empty.
template <binding::Described Reply, class Row>
Reply FromRow(const Row& row) {
  Reply reply{};
  const domain::ColumnValues values = row.Values();
  binding::ForEachField<Reply>([&](const auto& field) {
    auto& member = reply.*(field.member);
    using Member = std::decay_t<decltype(member)>;
    for (const auto& [column, param] : values) {
      if (column != field.key || param.is_list) continue;
      if (const auto* text = std::get_if<std::string>(&param.value)) {
        if constexpr (std::is_same_v<Member, std::string> || std::is_same_v<Member, std::optional<std::string>>) {
          member = *text;
        }
      } else if (std::holds_alternative<std::monostate>(param.value)) {
        if constexpr (binding::Optional<Member>) member = std::nullopt;
      }
      break;
    }
  });
  return reply;
}

// The exact-match filters of an unpaged list: every non-empty text field of
// the filter record, by its key, in declaration order.
template <binding::Described Filter>
usecases::ExactFilters Filters(const Filter& filter) {
  usecases::ExactFilters out;
  binding::ForEachField<Filter>([&](const auto& field) {
    const auto& member = filter.*(field.member);
    if (member && !member->empty()) out.emplace_back(std::string(field.key), *member);
  });
  return out;
}

}  // namespace dto
