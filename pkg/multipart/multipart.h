#pragma once
// multipart/form-data bodies read in place: the parts are views into the
// body, which must outlive them; nothing is copied and the parts after the one
// looked for are not read.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/result/result.h"

namespace multipart {

struct Part {
  std::string name;          // the "name" parameter of Content-Disposition
  std::string filename;      // the "filename" parameter, without any folder; empty when absent
  bool has_filename = false;
  std::string content_type;  // "" when the part has none
  std::string_view data;     // the part's bytes, a view into the body
};

// The boundary of a "multipart/form-data; boundary=..." content type.
Result<std::string> FormBoundary(std::string_view content_type);

// Walks the parts of a body one by one.
class Reader {
 public:
  Reader(std::string_view body, std::string_view boundary);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next part; nothing after the closing delimiter; an error for a body
  // that is not well formed.
  Result<std::optional<Part>> Next();

 private:
  struct Searcher;
  std::optional<size_t> FindDelimiter(size_t from) const;

  std::string_view body_;
  std::string dash_boundary_;  // "--" + boundary
  std::string newline_;        // "\r\n", or "\n" for a body written with bare line feeds
  std::unique_ptr<Searcher> searcher_;
  size_t position_ = 0;
  bool started_ = false;
  bool done_ = false;
};

// The first part named `field` that carries a file name, in a body of the
// given content type; an error when the body is not a readable form or has
// no such part.
Result<Part> FormFile(std::string_view content_type, std::string_view body, std::string_view field);

}  // namespace multipart
