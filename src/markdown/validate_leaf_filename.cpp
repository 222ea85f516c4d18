/*
 * Accepts a name only if it is a single path component.
 */
#include "markdown/validate_leaf_filename.h"

namespace voxquill_lib::markdown {

std::expected<std::string_view, std::string> validate_leaf_filename(std::string_view name) {
  if (name.empty()) return std::unexpected(std::string("Filename cannot be empty"));
  const bool plain = name != "." && name != ".." && name.find('/') == std::string_view::npos &&
                     name.find('\0') == std::string_view::npos;
  if (!plain) return std::unexpected("Invalid filename: " + std::string(name));
  // The returned view borrows the caller's characters, so it must not outlive them.
  return name;
}

}  // namespace voxquill_lib::markdown
