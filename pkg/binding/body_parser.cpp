// Reading a request body as JSON. A syntax pass in front of the parser
// describes faults the way clients of this service know them ("unexpected
// EOF", "invalid character 'x' looking for beginning of value") and bounds
// the nesting depth; the parser then builds the value.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pkg/binding/json_decode.h"
#include "pkg/json/utf8.h"

namespace binding::detail {
namespace {

// Counts containers open at once: the 10000th opening bracket is accepted and the next one
// refused.
constexpr std::size_t kMaxDepth = 10000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte in single quotes, escaped where it is not printable.
std::string QuoteChar(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\'': return R"('\'')";
    case '\n': return R"('\n')";
    case '\r': return R"('\r')";
    case '\t': return R"('\t')";
    case '\b': return R"('\b')";
    case '\f': return R"('\f')";
    default: break;
  }
  // The two hex digits are the high and low half of the byte: 0x1F gives '\x1f'.
  if (c < 0x20 || c == 0x7F) return std::string("'\\x") + kHex[c >> 4] + kHex[c & 0xF] + "'";
  if (c < 0x80) return std::string("'") + static_cast<char>(c) + "'";
  // These Latin-1 values are control characters, the no-break space and the soft hyphen, which
  // would not be visible between quotes.
  if (c <= 0xA0 || c == 0xAD) return std::string("'\\u00") + kHex[c >> 4] + kHex[c & 0xF] + "'";
  // Other high bytes are shown as the Latin-1 character of that value.
  return std::string("'") + static_cast<char>(0xC0 | (c >> 6)) + static_cast<char>(0x80 | (c & 0x3F)) + "'";
}

// Makes one forward pass in which pos_ is the next unread byte. Open containers are kept in a
// vector, not in recursive calls, so nesting does not use up the call stack. It holds a view, so
// the text must outlive it.
class SyntaxCheck {
 public:
  explicit SyntaxCheck(std::string_view text) : text_(text) {}

  // Each turn of the outer loop reads a scalar or enters a container. For {"a":[]} the brace is
  // pushed and Key reads "a":, then the bracket is pushed and popped at once, and the inner loop
  // pops the brace and finds the end.
  Status Run() {
    SkipSpace();
    if (AtEnd()) return Err("EOF");
    std::vector<char> open;  // '{' or '[' of every container entered
    while (true) {
      SkipSpace();
      if (AtEnd()) return UnexpectedEnd();
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        if (open.size() >= kMaxDepth) return Invalid(c, "exceeded max depth");
        open.push_back(c);
        ++pos_;
        SkipSpace();
        if (AtEnd()) return UnexpectedEnd();
        // Only directly after the opening may a container close without a value. In [1,] the
        // bracket follows a comma, so it reaches Scalar and is refused.
        if (text_[pos_] != (c == '{' ? '}' : ']')) {
          if (c == '{') {
            if (Status status = Key(); !status) return status;
          }
          continue;
        }
        ++pos_;
        open.pop_back();
      } else if (Status status = Scalar(); !status) {
        return status;
      }
      // A value ended: close containers until the next value is due.
      bool next_value = false;
      // One value can end several containers, as in [[1]], so this repeats until a comma calls for
      // another value or the text ends.
      while (!next_value) {
        SkipSpace();
        if (open.empty()) return AtEnd() ? Status() : Invalid(text_[pos_], "after top-level value");
        if (AtEnd()) return UnexpectedEnd();
        const char d = text_[pos_];
        const bool in_object = open.back() == '{';
        if (d == ',') {
          ++pos_;
          // In an object a comma must be followed by a key, which is why {"a":1,} fails on the
          // brace.
          if (in_object) {
            SkipSpace();
            if (AtEnd()) return UnexpectedEnd();
            if (Status status = Key(); !status) return status;
          }
          next_value = true;
        } else if (d == (in_object ? '}' : ']')) {
          ++pos_;
          open.pop_back();
        } else {
          return Invalid(d, in_object ? "after object key:value pair" : "after array element");
        }
      }
    }
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
  }
  static Error Invalid(char c, std::string_view context) {
    return Err("invalid character " + QuoteChar(static_cast<unsigned char>(c)) + " " + std::string(context));
  }
  static Error UnexpectedEnd() { return Err("unexpected EOF"); }

  // A member name and its colon.
  Status Key() {
    // Callers have already checked that a byte is left, so this read stays in range.
    if (text_[pos_] != '"') return Invalid(text_[pos_], "looking for beginning of object key string");
    if (Status status = String(); !status) return status;
    SkipSpace();
    if (AtEnd()) return UnexpectedEnd();
    if (text_[pos_] != ':') return Invalid(text_[pos_], "after object key");
    ++pos_;
    return {};
  }

  Status Scalar() {
    const char c = text_[pos_];
    if (c == '"') return String();
    if (c == '-' || IsDigit(c)) return Number();
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Invalid(c, "looking for beginning of value");
  }

  Status Literal(std::string_view word) {
    // Starts at 1 because Scalar chose the word by its first letter. What follows the word is left
    // to the caller: in truex the x is reported as coming after the value.
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return UnexpectedEnd();
      if (text_[pos_ + i] != word[i]) {
        return Invalid(text_[pos_ + i], "in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    pos_ += word.size();
    return {};
  }

  // Demands at least one digit, then takes the whole run; the context says which part of the
  // number lacked it.
  Status Digits(std::string_view context) {
    if (AtEnd()) return UnexpectedEnd();
    if (!IsDigit(text_[pos_])) return Invalid(text_[pos_], context);
    while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
    return {};
  }

  Status Number() {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    // A leading zero stands alone, so 01 ends after the 0 and the caller reports the 1. A lone
    // minus sign falls through to Digits, which reports the end of input.
    if (!AtEnd() && text_[pos_] == '0') {
      ++pos_;
    } else if (Status status = Digits("in numeric literal"); !status) {
      return status;
    }
    if (!AtEnd() && text_[pos_] == '.') {
      ++pos_;
      if (Status status = Digits("after decimal point in numeric literal"); !status) return status;
    }
    if (!AtEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!AtEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (Status status = Digits("in exponent of numeric literal"); !status) return status;
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    if (Overflows(number)) return Err("json: number " + std::string(number) + " is out of range");
    return {};
  }

  // Numbers too large for a double are refused (tiny ones read as zero).
  static bool Overflows(std::string_view number) {
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // This code covers both too large and too small, so strtod decides: 1e400 gives infinity and
    // is refused, 1e-400 gives a value near zero and passes.
    if (result.ec != std::errc::result_out_of_range) return false;
    // strtod needs a terminating null, which a view into the body does not have.
    const std::string copy(number);
    return std::isinf(std::strtod(copy.c_str(), nullptr));
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. It only checks;
  // unescaping is left to the parser.
  Status String() {
    ++pos_;  // opening quote
    while (true) {
      if (AtEnd()) return UnexpectedEnd();
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c == '\\') {
        if (Status status = Escape(); !status) return status;
      } else if (c < 0x20) {
        return Invalid(static_cast<char>(c), "in string literal");
      } else if (c < 0x80) {
        ++pos_;
      } else {
        const json::utf8::Rune rune = json::utf8::Decode(text_, pos_);
        if (!rune.valid) return Err("invalid UTF-8 in string literal");
        // Steps over the whole multi-byte character, so its later bytes are not examined as
        // characters of their own.
        pos_ += rune.size;
      }
    }
  }

  Status Escape() {
    ++pos_;  // backslash
    if (AtEnd()) return UnexpectedEnd();
    const char c = text_[pos_];
    if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos) {
      ++pos_;
      return {};
    }
    if (c != 'u') return Invalid(c, "in string escape code");
    ++pos_;
    unsigned code = 0;
    if (Status status = Hex4(code); !status) return status;
    // A low surrogate is valid only as the second half of a pair, so it may not come first.
    if (code >= 0xDC00 && code <= 0xDFFF) return Err("invalid \\u escape: unpaired surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      // pos_ is at most the text's size, so substr cannot throw; near the end it yields a shorter
      // view that does not match. A body ending right after a high surrogate is thus reported as
      // unpaired, not as an unexpected end.
      if (text_.substr(pos_, 2) != "\\u") return Err("invalid \\u escape: unpaired surrogate");
      pos_ += 2;
      if (Status status = Hex4(code); !status) return status;
      if (code < 0xDC00 || code > 0xDFFF) return Err("invalid \\u escape: unpaired surrogate");
    }
    return {};
  }

  Status Hex4(unsigned& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      if (AtEnd()) return UnexpectedEnd();
      const char c = text_[pos_];
      if (!IsHexDigit(c)) return Invalid(c, "in \\u hexadecimal character escape");
      // Setting bit 0x20 turns an upper-case letter into lower case: E becomes e, which is 14. The
      // digits 00e9 add up to 14 * 16 + 9 = 233.
      code = code * 16 + static_cast<unsigned>(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++pos_;
    }
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<Node> ParseBody(std::string_view body) {
  // The check comes first because its message is the one the caller sees; the parser below gives
  // no description of a fault.
  if (Status status = SyntaxCheck(body).Run(); !status) return status.error();
  // The last argument turns exceptions off, so a refusal comes back as a discarded value, tested
  // next.
  Node parsed = Node::parse(body, nullptr, false);
  if (parsed.is_discarded()) return Err("json: body could not be decoded");
  return parsed;
}

}  // namespace binding::detail
