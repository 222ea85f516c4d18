#include "platform/desktop/schemes/local_file_scope.h"

#include "platform/desktop/schemes/declarable_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <string>

namespace platform::desktop {

namespace fs = std::filesystem;

namespace {

bool below(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A root written with a trailing slash ends in an empty element.
  return root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
}

// The path a descriptor was opened at, as the kernel resolved it.
std::optional<fs::path> opened_path(int fd) {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace

LocalFileScope::LocalFileScope(std::vector<fs::path> roots) : roots_(std::move(roots)) {}

std::expected<void, std::string> LocalFileScope::declare(std::optional<fs::path> folder) {
  if (folder) {
    const char* home = std::getenv("HOME");
    auto real = declarable_folder(*folder, home ? fs::path(home) : fs::path());
    if (!real) return std::unexpected(real.error());
    folder = std::move(*real);
  }
  std::lock_guard lock(mutex_);
  declared_ = std::move(folder);
  return {};
}

bool LocalFileScope::inside(const fs::path& path, bool resolved) const {
  std::vector<fs::path> roots = roots_;
  {
    std::lock_guard lock(mutex_);
    if (declared_) roots.push_back(*declared_);
  }
  for (const auto& root : roots) {
    std::error_code error;
    fs::path real_root = fs::weakly_canonical(root, error);
    if (!error && below(path, real_root)) return true;
    // Before resolving, the path may still name the root by a linked name of it.
    if (!resolved && below(path, root.lexically_normal())) return true;
  }
  return false;
}

std::expected<int, LocalFileScope::Refusal> LocalFileScope::open(std::string_view text) const {
  fs::path path(text);
  if (!path.is_absolute() || text.find('\0') != std::string_view::npos) return std::unexpected(Refusal::Outside);
  // Refuse what is plainly outside before touching the file system, so that the answer says
  // nothing about files there.
  if (!inside(path.lexically_normal(), false)) return std::unexpected(Refusal::Outside);
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error) return std::unexpected(Refusal::Missing);
  if (!inside(real, true)) return std::unexpected(Refusal::Outside);
  // Non-blocking, so that a FIFO never holds the thread; reads of regular files ignore it.
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(Refusal::Missing);
  struct stat info {};
  auto opened = opened_path(fd);
  if (!opened || !inside(*opened, true)) {
    close(fd);
    return std::unexpected(Refusal::Outside);
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::unexpected(Refusal::Missing);
  }
  return fd;
}

}  // namespace platform::desktop
