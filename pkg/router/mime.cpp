/*
 * Chooses a file's Content-Type from its extension alone, without opening it: the extension is
 * lower-cased and looked up in a fixed table from top to bottom. The returned views refer to
 * string literals, so they never dangle.
 */
#include "pkg/router/mime.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace router {

std::string_view ContentTypeFor(const std::filesystem::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".yaml", "application/yaml"},
      {".yml", "application/yaml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  };
  // Just the last dot counts: "app.min.js" gives ".js", while "README" gives an empty string,
  // which matches no entry and gets the default.
  std::string extension = file.extension().string();
  // std::tolower is undefined for most negative values, so bytes above 127 must arrive as unsigned
  // char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace router
