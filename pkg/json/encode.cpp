// Compact JSON writer for both value flavours: one output string, no
// intermediate allocations.
#include <array>
#include <charconv>
#include <cmath>

#include "pkg/json/json.h"
#include "pkg/json/float_text.h"
#include "pkg/json/utf8.h"

namespace json {
namespace {

// Values nested deeper than this are refused rather than risking the stack.
constexpr int kMaxDepth = 10000;

// Marks the ASCII bytes that can be copied as they are, worked out at compile time. Control
// characters stay false because the loop starts at 0x20. JSON itself would allow '<', '>' and '&';
// escaping them keeps the text from forming tags or entities inside HTML.
constexpr std::array<bool, 128> kPlainAscii = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

void AppendEscapedAscii(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// Walks a value recursively and writes straight into the caller's string. The first error ends the
// walk and leaves partial text behind, which AppendAny cuts off.
template <class J>
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Status Write(const J& value, int depth) {
    switch (value.type()) {
      case nlohmann::json::value_t::null: out_ += "null"; return {};
      case nlohmann::json::value_t::boolean: out_ += value.template get<bool>() ? "true" : "false"; return {};
      case nlohmann::json::value_t::number_integer: AppendInteger(value.template get<int64_t>()); return {};
      case nlohmann::json::value_t::number_unsigned: AppendInteger(value.template get<uint64_t>()); return {};
      case nlohmann::json::value_t::number_float: return WriteFloat(value.template get<double>());
      case nlohmann::json::value_t::string:
        AppendQuoted(out_, value.template get_ref<const typename J::string_t&>());
        return {};
      case nlohmann::json::value_t::array: return WriteArray(value.template get_ref<const typename J::array_t&>(), depth);
      case nlohmann::json::value_t::object: return WriteObject(value.template get_ref<const typename J::object_t&>(), depth);
      case nlohmann::json::value_t::binary: return Err("json: unsupported type: binary");
      case nlohmann::json::value_t::discarded: return Err("json: unsupported value: discarded");
    }
    return Err("json: unsupported value");
  }

 private:
  template <class Int>
  void AppendInteger(Int number) {
    // The longest 64-bit integers take 20 characters, sign included, so to_chars has room and its
    // error code needs no test.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
  }

  Status WriteFloat(double number) {
    // JSON has no notation for NaN or the infinities, so they fail the whole encoding.
    if (!std::isfinite(number)) {
      return Err(std::string("json: unsupported value: ") + (std::isnan(number) ? "NaN" : number > 0 ? "+Inf" : "-Inf"));
    }
    char buffer[kMaxFloatText];
    out_.append(buffer, WriteShortest(buffer, number));
    return {};
  }

  Status WriteArray(const typename J::array_t& items, int depth) {
    // The outermost container has depth 0, so 10000 levels pass and the next one is refused. The
    // test comes before the recursion to bound the stack.
    if (depth >= kMaxDepth) return Err("json: value nested too deeply");
    out_ += '[';
    bool first = true;
    for (const J& item : items) {
      if (!first) out_ += ',';
      first = false;
      if (Status status = Write(item, depth + 1); !status) return status;
    }
    out_ += ']';
    return {};
  }

  Status WriteObject(const typename J::object_t& members, int depth) {
    if (depth >= kMaxDepth) return Err("json: value nested too deeply");
    out_ += '{';
    bool first = true;
    // Members come out in the object type's own iteration order; nothing is sorted here.
    for (const auto& [key, item] : members) {
      if (!first) out_ += ',';
      first = false;
      AppendQuoted(out_, key);
      out_ += ':';
      if (Status status = Write(item, depth + 1); !status) return status;
    }
    out_ += '}';
    return {};
  }

  std::string& out_;
};

template <class J>
Status AppendAny(std::string& out, const J& value) {
  // Remembers where the new text starts, so that after an error the string is cut back to what the
  // caller had.
  const std::size_t mark = out.size();
  Status status = Writer<J>(out).Write(value, 0);
  if (!status) out.resize(mark);
  return status;
}

template <class J>
Result<std::string> EncodeAny(const J& value) {
  std::string out;
  out.reserve(256);
  if (Status status = AppendAny(out, value); !status) return status.error();
  return out;
}

}  // namespace

Result<std::string> Encode(const Value& value) { return EncodeAny(value); }
Result<std::string> Encode(const Map& value) { return EncodeAny(value); }
Status AppendEncoded(std::string& out, const Value& value) { return AppendAny(out, value); }
Status AppendEncoded(std::string& out, const Map& value) { return AppendAny(out, value); }

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run_start = 0;  // first byte not yet copied
  std::size_t pos = 0;
  // Does not move run_start; each escape sets it past the replaced bytes, or they would be copied
  // again.
  const auto flush = [&] { out.append(text.substr(run_start, pos - run_start)); };
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (kPlainAscii[c]) {
        ++pos;
        continue;
      }
      flush();
      AppendEscapedAscii(out, c);
      run_start = ++pos;
      continue;
    }
    const utf8::Rune rune = utf8::Decode(text, pos);
    if (!rune.valid) {
      // Only one byte is passed over, so decoding resumes at the very next byte and a sequence of
      // bad bytes gets one replacement each.
      flush();
      out += "\\ufffd";
      run_start = ++pos;
    } else if (rune.value == 0x2028 || rune.value == 0x2029) {
      // These two separators are legal in JSON strings but ended a line in older JavaScript, so
      // they are escaped for use in scripts.
      flush();
      out += rune.value == 0x2028 ? "\\u2028" : "\\u2029";
      // First moves pos past the character, then starts the next run there.
      run_start = pos += rune.size;
    } else {
      // Other valid characters stay in the run and are copied as UTF-8.
      pos += rune.size;
    }
  }
  // Adds what follows the last escape, which is the whole text when there was none.
  flush();
  out += '"';
}

}  // namespace json
