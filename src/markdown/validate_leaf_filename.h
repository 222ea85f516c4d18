#pragma once
// Keeps a file name from the interface to one plain path component, so that no request reaches
// outside the directory it names.
#include <expected>
#include <string>
#include <string_view>

namespace voxquill_lib::markdown {

// The name unchanged when it is one ordinary component; else "Filename cannot be empty" or
// "Invalid filename: {name}". Separators anywhere (also trailing ones), NUL bytes, "." and ".."
// are refused.
std::expected<std::string_view, std::string> validate_leaf_filename(std::string_view name);

}  // namespace voxquill_lib::markdown
