#pragma once
// Ids that a test makes up for the rows it writes.
#include <string>
#include <vector>

namespace support {

// A 26-character id (the width of the id columns) starting with `tag`.
inline std::string Id(std::string tag) {
  tag.resize(26, '0');
  return tag;
}

// `text` with every {TAG} of `tags` replaced by the quoted id of TAG.
inline std::string WithIds(std::string text, const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    const std::string placeholder = "{" + tag + "}", literal = "'" + Id(tag) + "'";
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
      text.replace(at, placeholder.size(), literal);
  }
  return text;
}

}  // namespace support
