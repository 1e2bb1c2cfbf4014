// Texts of decoding failures that name the offending field.
#include <string>

#include "pkg/binding/json_decode.h"
#include "pkg/json/json.h"

namespace binding::detail {
namespace {

// Steps link from the field up to the root, so the parent is written first. An index follows its
// list without a dot, as in DataTableRequest.columns[1].searchable.
void AppendPath(std::string& out, const PathStep& step) {
  if (step.parent != nullptr) {
    AppendPath(out, *step.parent);
    if (!step.is_index) out += '.';
  }
  if (step.is_index) {
    out += '[';
    out += std::to_string(step.index);
    out += ']';
  } else {
    out += step.key;
  }
}

bool IsNumericType(std::string_view type) {
  return type.starts_with("int") || type.starts_with("uint") || type.starts_with("float");
}

std::string DescribeValue(const Node& value, std::string_view type) {
  switch (value.type()) {
    case Node::value_t::boolean: return "bool";
    case Node::value_t::string: return "string";
    case Node::value_t::array: return "array";
    case Node::value_t::object: return "object";
    case Node::value_t::number_integer:
      return IsNumericType(type) ? "number " + std::to_string(value.get<int64_t>()) : "number";
    // Unsigned values have their own case because those above INT64_MAX would come out wrong as
    // int64_t.
    case Node::value_t::number_unsigned:
      return IsNumericType(type) ? "number " + std::to_string(value.get<uint64_t>()) : "number";
    case Node::value_t::number_float:
      return IsNumericType(type) ? "number " + json::FormatFloat(value.get<double>()) : "number";
    default: return "value";
  }
}

}  // namespace

Error TypeMismatch(const Node& value, const PathStep& at, std::string_view type) {
  std::string text = "json: cannot unmarshal " + DescribeValue(value, type);
  // The root step's key is the record's name, so it serves as the type here; the type argument
  // then only affects how the value is described.
  if (at.parent == nullptr) {
    text += " into value of type ";
    text += at.key;
  } else {
    text += " into field ";
    AppendPath(text, at);
    text += " of type ";
    text += type;
  }
  return Err(std::move(text));
}

// Folds A to Z only, so EMAIL equals email, while bytes outside ASCII must match exactly. The
// result does not depend on the locale.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace binding::detail
