// The multipart reader on any body, and a form built around any file bytes.
// Input: the first line is the boundary, the rest the body (and the file).
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "pkg/multipart/multipart.h"

namespace {

bool Within(std::string_view part, std::string_view body) {
  return part.empty() || (part.data() >= body.data() && part.data() + part.size() <= body.data() + body.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view input = fuzz::Text(data, size);
  const std::string_view boundary = fuzz::TakeField(input);
  const std::string_view body = input;

  multipart::Reader reader(body, boundary);
  for (size_t parts = 0;; ++parts) {
    fuzz::Check(parts <= body.size(), "no more parts than bytes");
    auto part = reader.Next();
    if (!part || !*part) break;
    fuzz::Check(Within((*part)->data, body), "a part's data is a view into the body");
  }
  if (auto file = multipart::FormFile("multipart/form-data; boundary=\"" + std::string(boundary) + "\"", body, "file")) {
    fuzz::Check(Within(file->data, body), "the file is a view into the body");
    fuzz::Check(file->name == "file" && !file->filename.empty(), "the file part is named and has a file name");
  }

  // Any file bytes come back unchanged from a well-formed form whose
  // boundary they do not contain.
  const std::string fixed = "fuzzBoundary7MA4YWxkTrZu0gW";
  if (body.find(fixed) != std::string_view::npos) return 0;
  const std::string form = "--" + fixed + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.csv\"\r\n\r\n" +
                           std::string(body) + "\r\n--" + fixed + "--\r\n";
  auto file = multipart::FormFile("multipart/form-data; boundary=" + fixed, form, "file");
  fuzz::Check(file.ok(), "a well-formed form has its file");
  fuzz::Check(file.ok() && file.value().data == body, "the file's bytes are unchanged");
  return 0;
}
