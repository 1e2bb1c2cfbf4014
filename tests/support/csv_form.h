#pragma once
// The upload body of the import routes: a multipart/form-data form holding
// one CSV file.
#include <map>
#include <string>

namespace support {

inline const std::string kFormBoundary = "----import-test-boundary";

// The form with `content` as the file `filename` of the field `field`.
inline std::string CsvForm(const std::string& filename, const std::string& content, const std::string& field = "file") {
  return "--" + kFormBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
         "\"\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n--" + kFormBoundary + "--\r\n";
}

// The Content-Type header of such a form.
inline std::map<std::string, std::string> CsvFormHeaders() {
  return {{"Content-Type", "multipart/form-data; boundary=" + kFormBoundary}};
}

}  // namespace support
