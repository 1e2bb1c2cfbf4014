#pragma once
// What the request and reply records share: they describe their fields once
// (name, JSON key, member, rules) and everything else is derived from that.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "internal/domain/row.h"
#include "internal/usecases/resource.h"
#include "pkg/binding/field.h"
#include "pkg/json/json.h"
#include "pkg/sql/value.h"

namespace dto {

template <binding::Described Reply>
json::Value ToJSON(const Reply& reply);

namespace detail {

// Reply members that a column can fill: text, integers, floats and booleans,
// each also optional. Lists and nested records are no column; the resource
// fills them itself (a tariff's components).
template <class Member>
concept ColumnMember = binding::Text<Member> || binding::Number<Member> || binding::Boolean<Member>;
template <class Member>
concept FilledElsewhere = binding::List<Member> || binding::Described<Member>;

// A column value into a member of a kind that holds it without loss: text
// into text (a timestamp as its RFC 3339 reply form, a jsonb document as its
// text), an integer into an integer that fits it or into a float, a number
// into a float, a boolean into a boolean. False for any other pairing.
template <class Member>
bool Fill(Member& member, const sql::Value& value) {
  if constexpr (binding::Text<Member>) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      member = *text;
    } else if (const auto* time = std::get_if<sql::Timestamp>(&value)) {
      member = json::FormatRFC3339(time->micros, time->offset_seconds);
    } else if (const auto* document = std::get_if<sql::JsonText>(&value)) {
      member = document->text;
    } else {
      return false;
    }
  } else if constexpr (binding::Integer<Member>) {
    const auto* number = std::get_if<int64_t>(&value);
    if (number == nullptr || !std::in_range<Member>(*number)) return false;
    member = static_cast<Member>(*number);
  } else if constexpr (binding::Floating<Member>) {
    if (const auto* real = std::get_if<double>(&value)) {
      member = static_cast<Member>(*real);
    } else if (const auto* integer = std::get_if<int64_t>(&value)) {
      member = static_cast<Member>(*integer);
    } else {
      return false;
    }
  } else {
    const auto* flag = std::get_if<bool>(&value);
    if (flag == nullptr) return false;
    member = *flag;
  }
  return true;
}

// The JSON form of one member: a 32-bit float as its shortest decimal, a
// nested record in its own form, a list as an array of its elements' forms.
template <class Member>
json::Value MemberJSON(const Member& member) {
  if constexpr (std::is_same_v<Member, float>) {
    return json::Float32AsDouble(member);
  } else if constexpr (binding::Described<Member>) {
    return ToJSON(member);
  } else if constexpr (binding::List<Member>) {
    json::Value items = json::Value::array();
    for (const auto& item : member) items.push_back(MemberJSON(item));
    return items;
  } else {
    return member;
  }
}

}  // namespace detail

// The JSON form of a reply record: its fields in declaration order, each
// member in its JSON form and absent optional ones as null.
template <binding::Described Reply>
json::Value ToJSON(const Reply& reply) {
  json::Value out = json::Value::object();
  binding::ForEachField<Reply>([&](const auto& field) {
    const auto& member = reply.*(field.member);
    using Member = std::decay_t<decltype(member)>;
    if constexpr (binding::Optional<Member>) {
      out[std::string(field.key)] = member ? detail::MemberJSON(*member) : json::Value(nullptr);
    } else {
      out[std::string(field.key)] = detail::MemberJSON(member);
    }
  });
  return out;
}

// A reply record filled from a row by matching JSON keys: every reply field
// whose key names a column of the row takes the column's value (integers,
// floats and booleans as well as text and timestamps; NULL only reaches an
// optional field, as absent). A column whose value the field's type cannot
// hold leaves the field empty. A reply field of a type that no column can
// fill does not compile; lists and nested records are left to the resource.
template <binding::Described Reply, class Row>
Reply FromRow(const Row& row) {
  Reply reply{};
  const domain::ColumnValues values = row.Values();
  binding::ForEachField<Reply>([&](const auto& field) {
    auto& member = reply.*(field.member);
    using Member = std::decay_t<decltype(member)>;
    if constexpr (detail::FilledElsewhere<Member>) {
      return;
    } else {
      for (const auto& [column, param] : values) {
        if (column != field.key || param.is_list) continue;
        if constexpr (binding::Optional<Member>) {
          using Inner = typename Member::value_type;
          static_assert(detail::ColumnMember<Inner>, "a reply field that no column kind can fill");
          Inner filled{};
          if (std::holds_alternative<std::monostate>(param.value)) {
            member = std::nullopt;
          } else if (detail::Fill(filled, param.value)) {
            member = std::move(filled);
          }
        } else {
          static_assert(detail::ColumnMember<Member>, "a reply field that no column kind can fill");
          detail::Fill(member, param.value);
        }
        break;
      }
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
