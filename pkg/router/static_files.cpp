/*
 * Turns a request path into a file below a fixed folder and answers with its content or the
 * not-found reply. The handler resolves the path first, then picks the content type, then reads
 * the file or, for HEAD, only its size. A failure at any of these steps gives the same reply.
 */
#include "pkg/router/static_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "pkg/router/engine.h"
#include "pkg/router/mime.h"

namespace fs = std::filesystem;

namespace router {
namespace {

// Compares whole path components, so /srv/docs-old is not inside /srv/docs although the strings
// start alike.
bool IsWithin(const fs::path& base, const fs::path& target) {
  return std::mismatch(base.begin(), base.end(), target.begin(), target.end()).first == base.end();
}

// The file a request path names below root, or nothing when it would leave
// root or is no regular file.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& request_path) {
  if (request_path.find('\0') != std::string::npos) return std::nullopt;
  // Without its leading slash the path cannot replace root when appended. Normalizing folds a/../b
  // into b, so a remaining ".." means the path climbs out.
  fs::path relative = fs::path(request_path).relative_path().lexically_normal();
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  // Resolves symbolic links, which the check for ".." cannot see.
  fs::path target = fs::weakly_canonical(root / relative, ec);
  if (ec || !IsWithin(base, target)) return std::nullopt;
  if (!fs::is_regular_file(target, ec)) return std::nullopt;
  return target;
}

std::optional<std::string> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

}  // namespace

HandlerFunc ServeFiles(fs::path root) {
  return [root = std::move(root)](Context& c) {
    auto file = Resolve(root, c.Param("filepath"));
    if (!file) return WriteNotFound(c);
    std::string_view type = ContentTypeFor(*file);
    if (c.Method() == "HEAD") {
      std::error_code ec;
      auto size = fs::file_size(*file, ec);
      if (ec) return WriteNotFound(c);
      c.SetHeader("Content-Length", std::to_string(size));
      return c.Data(200, type, {});
    }
    auto content = ReadFile(*file);
    if (!content) return WriteNotFound(c);
    c.Data(200, type, std::move(*content));
  };
}

}  // namespace router
