/*
 * Resolves a folder to its real path, then tests that path against the root, a fixed list of trees
 * and the home folder. The error texts name the folder as the caller wrote it.
 */
#include "platform/desktop/schemes/declarable_folder.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace platform::desktop {

namespace fs = std::filesystem;

namespace {

// Trees of the operating system and its installed software: no recordings folder lives there.
constexpr std::array<std::string_view, 16> system_trees = {
    "/bin", "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64", "/libx32",
    "/opt", "/proc", "/run", "/sbin", "/srv", "/sys",   "/usr",   "/var",
};

// Compares whole path elements, not characters: "/usr/share" is below "/usr", but "/usrdata" is
// not. The tree must be used up first.
bool at_or_below(const fs::path& path, const fs::path& tree) {
  auto [tree_end, path_at] = std::mismatch(tree.begin(), tree.end(), path.begin(), path.end());
  return tree_end == tree.end();
}

}  // namespace

std::expected<fs::path, std::string> declarable_folder(const fs::path& folder, const fs::path& home) {
  if (!folder.is_absolute()) return std::unexpected("expected an absolute path");
  std::error_code error;
  // The folder may not exist yet (the recorder makes it); the part that exists is resolved.
  fs::path real = fs::weakly_canonical(folder, error);
  if (error) return std::unexpected(fmt::format("cannot resolve {}: {}", folder.string(), error.message()));
  real = real.lexically_normal();
  // Left in place, the empty last element would count as a name, and "/a/" would not match "/a/b".
  // The root is its own parent, so it reaches the next test unchanged.
  if (!real.empty() && real.filename().empty()) real = real.parent_path();  // a trailing "/"
  if (real == real.root_path())
    return std::unexpected(fmt::format("{} is the root folder, not a recordings folder", folder.string()));
  for (std::string_view tree : system_trees) {
    if (at_or_below(real, fs::path(tree))) {
      return std::unexpected(
          fmt::format("{} is in the system folder {}, not a recordings folder", folder.string(), tree));
    }
  }
  if (!home.empty()) {
    fs::path real_home = fs::weakly_canonical(home, error);
    // The roles are swapped here: the folder is the tree. With home "/home/me", "/home" is refused
    // while "/home/me" itself passes.
    if (!error && real_home != real && at_or_below(real_home.lexically_normal(), real)) {
      return std::unexpected(fmt::format("{} holds the home folders, not a recordings folder", folder.string()));
    }
  }
  return real;
}

}  // namespace platform::desktop
