/*
 * Finds the parts of a form body by scanning forward for boundary lines. FormFile gets the
 * boundary from the content type through FormBoundary, then calls Reader::Next until a part
 * matches. The first Next learns the newline style from the opening line and builds the searcher
 * that FindDelimiter depends on. From then on position_ carries the start of the next part's
 * headers from call to call, and done_ ends the walk.
 */
#include "pkg/multipart/multipart.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

namespace multipart {
namespace {

// RFC 2046 limits a boundary to 70 characters.
constexpr size_t kMaxBoundary = 70;
// Limit of one part's header block.
constexpr size_t kMaxHeaderBlock = 16 * 1024;

bool EqualsFold(std::string_view a, std::string_view b) {
  // The sizes must match first, since std::equal reads as many characters from b as a has. The
  // casts matter because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view TrimBlank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A header value "type; a=1; b=\"x\"": the value before the first ";" and the
// parameters (names lower-cased).
struct HeaderValue {
  std::string value;
  std::vector<std::pair<std::string, std::string>> params;

  // With a repeated parameter the first one wins. The pointer leads into params and is valid only
  // while this object lives unchanged.
  const std::string* Param(std::string_view name) const {
    for (const auto& [key, v] : params) {
      if (key == name) return &v;
    }
    return nullptr;
  }
};

// Lower-cases the leading value and the parameter names but keeps parameter values as written,
// since a boundary is case-sensitive. `form-data; Name="a;b"` gives "form-data" and name = "a;b":
// a semicolon inside quotes does not end the value.
Result<HeaderValue> ParseHeaderValue(std::string_view text) {
  HeaderValue out;
  const size_t semicolon = text.find(';');
  // Without a semicolon the count is npos, so substr takes the whole text.
  out.value = std::string(TrimBlank(text.substr(0, semicolon)));
  std::transform(out.value.begin(), out.value.end(), out.value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t pos = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ';')) ++pos;
    if (pos >= text.size()) break;
    const size_t equals = text.find('=', pos);
    if (equals == std::string_view::npos) return Err("multipart: malformed parameter");
    std::string name(TrimBlank(text.substr(pos, equals - pos)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    pos = equals + 1;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash is dropped and the character after it taken literally, so an escaped quote
        // does not close the value.
        if (c == '\\' && pos < text.size()) {
          value.push_back(text[pos++]);
          continue;
        }
        value.push_back(c);
      }
      if (!closed) return Err("multipart: unterminated quoted parameter");
    } else {
      const size_t end = text.find(';', pos);
      value = std::string(TrimBlank(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
      // The position stays on the semicolon; the skipping loop at the top steps over it.
      pos = end == std::string_view::npos ? text.size() : end;
    }
    if (name.empty()) return Err("multipart: malformed parameter");
    out.params.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// The last path element of a client's file name (either kind of slash).
std::string BaseName(std::string_view name) {
  // Both slashes count whatever the platform: "/tmp/a.txt" gives "a.txt". A name that ends in a
  // slash gives "", which FormFile passes over.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

}  // namespace

// The search object holds iterators into `pattern`, so `pattern` must be declared first and a
// Searcher must not be copied or moved. It is built from the member, not from the argument of the
// same name, which may be gone after construction.
struct Reader::Searcher {
  explicit Searcher(const std::string& pattern)
      : pattern(pattern), search(this->pattern.begin(), this->pattern.end()) {}
  std::string pattern;
  std::boyer_moore_searcher<std::string::const_iterator> search;
};

Result<std::string> FormBoundary(std::string_view content_type) {
  auto parsed = ParseHeaderValue(content_type);
  if (!parsed) return parsed.error();
  if (parsed->value != "multipart/form-data") return Err("multipart: content type is not multipart/form-data");
  const std::string* boundary = parsed->Param("boundary");
  if (boundary == nullptr || boundary->empty() || boundary->size() > kMaxBoundary) {
    return Err("multipart: missing or invalid boundary");
  }
  return *boundary;
}

Reader::Reader(std::string_view body, std::string_view boundary)
    : body_(body), dash_boundary_("--" + std::string(boundary)) {}

// Defined here because unique_ptr needs the complete Searcher to delete it, and the header only
// declares that type.
Reader::~Reader() = default;

std::optional<size_t> Reader::FindDelimiter(size_t from) const {
  // A delimiter is newline + "--" + boundary, followed by "--" (the close)
  // or by optional blanks and a newline; anything else is part data.
  while (from <= body_.size()) {
    const auto begin = body_.begin() + static_cast<std::ptrdiff_t>(from);
    const auto found = std::search(begin, body_.end(), searcher_->search);
    if (found == body_.end()) return std::nullopt;
    const auto at = static_cast<size_t>(found - body_.begin());
    size_t after = at + searcher_->pattern.size();
    if (body_.substr(after, 2) == "--") return at;
    while (after < body_.size() && (body_[after] == ' ' || body_[after] == '\t')) ++after;
    if (body_.substr(after, newline_.size()) == newline_) return at;
    // The match was only a prefix of other text, as "--abc" is for the boundary "ab", so the
    // search resumes one byte further on.
    from = at + 1;
  }
  return std::nullopt;
}

Result<std::optional<Part>> Reader::Next() {
  if (done_) return std::optional<Part>{};
  if (!started_) {
    // The first delimiter may open the body or follow a preamble line.
    size_t first;
    if (body_.substr(0, dash_boundary_.size()) == dash_boundary_) {
      first = 0;
    } else {
      // A line feed alone finds the delimiter after either newline style, since "\r\n" ends in one
      // too; found + 1 is then the first dash.
      const size_t found = body_.find("\n" + dash_boundary_);
      if (found == std::string_view::npos) return Err("multipart: no opening boundary");
      first = found + 1;
    }
    size_t line_end = body_.find('\n', first + dash_boundary_.size());
    // Tested before the missing newline is, because a closing delimiter may end the body. "--b--"
    // alone is a form without parts.
    if (body_.substr(first + dash_boundary_.size(), 2) == "--") {
      done_ = true;
      return std::optional<Part>{};
    }
    if (line_end == std::string_view::npos) return Err("multipart: unexpected end of body");
    newline_ = line_end > 0 && body_[line_end - 1] == '\r' ? "\r\n" : "\n";
    // What stands between the boundary and the newline may only be blanks. In "--b  \r\n" the line
    // feed is at 6, so the length is 6 + 1 - 2 - 0 - 3 = 2. Other text there means a longer
    // boundary or damage.
    const std::string_view padding =
        body_.substr(first + dash_boundary_.size(), line_end + 1 - newline_.size() - first - dash_boundary_.size());
    if (!TrimBlank(padding).empty()) return Err("multipart: malformed opening boundary");
    // The pattern includes the newline, so it can be built only now; later calls reuse it.
    searcher_ = std::make_unique<Searcher>(newline_ + dash_boundary_);
    position_ = line_end + 1;
    started_ = true;
  }

  // Headers up to the empty line.
  Part part;
  bool has_disposition = false;
  size_t pos = position_;
  while (true) {
    // Counts the header lines read so far, so an overlong line is refused on the next turn. On
    // this or a later error position_ stays put, and another call meets the same part again.
    if (pos - position_ > kMaxHeaderBlock) return Err("multipart: part header too large");
    const size_t line_end = body_.find(newline_, pos);
    if (line_end == std::string_view::npos) return Err("multipart: unexpected end of body");
    const std::string_view line = body_.substr(pos, line_end - pos);
    pos = line_end + newline_.size();
    // The empty line ends the headers, and pos already stands on the first byte of data.
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Err("multipart: malformed part header");
    const std::string_view name = TrimBlank(line.substr(0, colon));
    const std::string_view value = TrimBlank(line.substr(colon + 1));
    if (EqualsFold(name, "Content-Disposition")) {
      auto parsed = ParseHeaderValue(value);
      if (!parsed) return parsed.error();
      has_disposition = true;
      if (const std::string* n = parsed->Param("name")) part.name = *n;
      if (const std::string* f = parsed->Param("filename")) {
        part.has_filename = true;
        part.filename = BaseName(*f);
      }
    } else if (EqualsFold(name, "Content-Type")) {
      part.content_type = std::string(value);
    }
  }
  if (!has_disposition) part.name.clear();

  const std::optional<size_t> end = FindDelimiter(pos);
  if (!end) return Err("multipart: unexpected end of body");
  // The newline before the delimiter belongs to the delimiter, so the data ends just ahead of it.
  part.data = body_.substr(pos, *end - pos);
  size_t after = *end + newline_.size() + dash_boundary_.size();
  if (body_.substr(after, 2) == "--") {
    done_ = true;
  } else {
    // FindDelimiter accepted this delimiter because a newline follows it after optional blanks, so
    // this find cannot fail.
    position_ = body_.find(newline_, after) + newline_.size();
  }
  return std::optional<Part>(std::move(part));
}

Result<Part> FormFile(std::string_view content_type, std::string_view body, std::string_view field) {
  auto boundary = FormBoundary(content_type);
  if (!boundary) return boundary.error();
  Reader reader(body, *boundary);
  while (true) {
    auto part = reader.Next();
    if (!part) return part.error();
    if (!*part) return Err("http: no such file");
    // A matching field without a file name, or with an empty one, is passed over and the search
    // goes on. The data view refers to the caller's body, so it outlives the reader.
    if ((*part)->name == field && (*part)->has_filename && !(*part)->filename.empty()) return std::move(**part);
  }
}

}  // namespace multipart
