#pragma once
// Comparing and naming model paths the way the engine cache and the commands need it.
#include <filesystem>
#include <string>
#include <vector>

namespace voxquill_lib::transcription {

// The path's components: a leading "/" for absolute paths, then every name. Repeated and
// trailing separators and "." components vanish, except a "." that starts a relative path.
// ".." is kept as it is (not resolved), nothing is looked up on disk.
std::vector<std::string> model_path_components(const std::filesystem::path& path);

// Equal when the components are equal ("a/b/" and "a//./b" name the same model; letter case
// counts). std::filesystem::path's own == keeps the trailing separator apart.
bool same_model_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The last component when it is a name (not "/", "." or ".."), otherwise empty.
std::string model_path_file_name(const std::filesystem::path& path);

}  // namespace voxquill_lib::transcription
