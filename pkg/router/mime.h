#pragma once
#include <filesystem>
#include <string_view>

namespace router {

// The content type of a served file by its extension (case-insensitive);
// "application/octet-stream" for unknown ones.
std::string_view ContentTypeFor(const std::filesystem::path& file);

}  // namespace router
