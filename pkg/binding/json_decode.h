#pragma once
// Decoding a JSON body into a described record. Members the record does not
// declare are ignored; a member name matches a field key exactly or, failing
// that, ignoring ASCII case. A JSON null leaves a field at its empty value; a
// value of the wrong JSON type fails with a text that names the field:
//   json: cannot unmarshal string into field AuthRequest.email of type bool
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "pkg/binding/field.h"
#include "pkg/result/result.h"

namespace binding::detail {

using Node = nlohmann::ordered_json;

// Where a value sits in the body: the record name at the root, then member
// keys and list indexes. Rendered only when a failure needs it.
struct PathStep {
  const PathStep* parent = nullptr;
  std::string_view key;  // member key, or the record name at the root
  std::size_t index = 0;
  bool is_index = false;
};

// The body as JSON, or the decoder's description of its fault ("EOF" for an
// empty body, "unexpected EOF", "invalid character 'x' looking for beginning
// of value", ...).
Result<Node> ParseBody(std::string_view body);

// "json: cannot unmarshal <kind of value> into field <path> of type <type>";
// a numeric target names the number itself ("number 1.5").
Error TypeMismatch(const Node& value, const PathStep& at, std::string_view type);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The member type as decoding failures name it.
template <class T>
constexpr std::string_view TypeName() {
  if constexpr (Optional<T>) {
    return TypeName<typename T::value_type>();
  } else if constexpr (Text<T>) {
    return "string";
  } else if constexpr (Boolean<T>) {
    return "bool";
  } else if constexpr (Floating<T>) {
    return sizeof(T) == 4 ? "float32" : "float64";
  } else if constexpr (Integer<T>) {
    constexpr std::string_view kSigned[] = {"int8", "int16", "int32", "int64"};
    constexpr std::string_view kUnsigned[] = {"uint8", "uint16", "uint32", "uint64"};
    constexpr std::size_t kWidth = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
    return std::numeric_limits<T>::is_signed ? kSigned[kWidth] : kUnsigned[kWidth];
  } else if constexpr (List<T>) {
    return "array";
  } else {
    return "object";
  }
}

template <class T>
Status Decode(T& out, const Node& value, const PathStep& at);

template <Integer T>
Status DecodeInteger(T& out, const Node& value, const PathStep& at) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<T>::max())) return TypeMismatch(value, at, TypeName<T>());
    out = static_cast<T>(number);
    return {};
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
        return TypeMismatch(value, at, TypeName<T>());
      }
    } else if (number < 0) {
      return TypeMismatch(value, at, TypeName<T>());
    }
    out = static_cast<T>(number);
    return {};
  }
  return TypeMismatch(value, at, TypeName<T>());
}

template <Floating T>
Status DecodeFloating(T& out, const Node& value, const PathStep& at) {
  if (!value.is_number()) return TypeMismatch(value, at, TypeName<T>());
  const auto number = value.get<double>();
  if (std::fabs(number) > static_cast<double>(std::numeric_limits<T>::max())) {
    return TypeMismatch(value, at, TypeName<T>());
  }
  out = static_cast<T>(number);
  return {};
}

template <List T>
Status DecodeList(T& out, const Node& value, const PathStep& at) {
  if (!value.is_array()) return TypeMismatch(value, at, TypeName<T>());
  out.clear();
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const PathStep step{&at, {}, i, true};
    if (Status status = Decode(out.emplace_back(), value[i], step); !status) return status;
  }
  return {};
}

// Decodes `item` into the field of T whose key is `key`; unknown keys are skipped.
template <Described T>
Status DecodeMember(T& record, const std::string& key, const Node& item, const PathStep& at) {
  Status status;
  bool matched = false;
  const auto decode_if = [&](const auto& field, bool exact) {
    if (matched || !(exact ? field.key == key : EqualsIgnoringAsciiCase(field.key, key))) return;
    matched = true;
    const PathStep step{&at, field.key};
    status = Decode(record.*field.member, item, step);
  };
  ForEachField<T>([&](const auto& field) { decode_if(field, true); });
  if (!matched) ForEachField<T>([&](const auto& field) { decode_if(field, false); });
  return status;
}

template <Described T>
Status DecodeRecord(T& record, const Node& value, const PathStep& at) {
  if (!value.is_object()) return TypeMismatch(value, at, TypeName<T>());
  for (const auto& [key, item] : value.get_ref<const Node::object_t&>()) {
    if (Status status = DecodeMember(record, key, item, at); !status) return status;
  }
  return {};
}

template <class T>
Status Decode(T& out, const Node& value, const PathStep& at) {
  if (value.is_null()) return {};
  if constexpr (Optional<T>) {
    return Decode(out.emplace(), value, at);
  } else if constexpr (Text<T>) {
    if (!value.is_string()) return TypeMismatch(value, at, TypeName<T>());
    out = value.get_ref<const std::string&>();
    return {};
  } else if constexpr (Boolean<T>) {
    if (!value.is_boolean()) return TypeMismatch(value, at, TypeName<T>());
    out = value.get<bool>();
    return {};
  } else if constexpr (Integer<T>) {
    return DecodeInteger(out, value, at);
  } else if constexpr (Floating<T>) {
    return DecodeFloating(out, value, at);
  } else if constexpr (List<T>) {
    return DecodeList(out, value, at);
  } else if constexpr (JsonObject<T>) {
    if (!value.is_object()) return TypeMismatch(value, at, TypeName<T>());
    out = T(value);
    return {};
  } else {
    return DecodeRecord(out, value, at);
  }
}

}  // namespace binding::detail
