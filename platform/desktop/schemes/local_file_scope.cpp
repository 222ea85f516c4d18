#include "platform/desktop/schemes/local_file_scope.h"

#include "platform/desktop/schemes/declarable_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/system/atomic_file.h"

namespace platform::desktop {

namespace fs = std::filesystem;

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::local_file_scope");
  return log;
}

// The folder a record file names (one absolute path on its first line), if it names one.
std::optional<fs::path> read_record(const fs::path& record) {
  std::ifstream in(record);
  std::string line;
  if (!std::getline(in, line) || line.empty()) return std::nullopt;
  fs::path folder(line);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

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

LocalFileScope::LocalFileScope(std::vector<fs::path> roots, std::optional<fs::path> record)
    : roots_(std::move(roots)), record_(std::move(record)) {
  if (record_) kept_ = read_record(*record_);
}

void LocalFileScope::picked_by_user(const fs::path& folder) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(folder, error);
  if (error || !real.is_absolute()) return;
  std::lock_guard lock(mutex_);
  picked_.push_back(std::move(real));
}

std::expected<void, std::string> LocalFileScope::declare(std::optional<fs::path> folder) {
  if (!folder) {
    std::lock_guard lock(mutex_);
    declared_.reset();
    return {};
  }
  const char* home = std::getenv("HOME");
  auto real = declarable_folder(*folder, home ? fs::path(home) : fs::path());
  if (!real) return std::unexpected(real.error());
  std::lock_guard lock(mutex_);
  // The kept folder is compared by its real path as written then: a folder that has since become
  // a link to somewhere else is not the one the user chose.
  const bool kept = kept_ && *real == *kept_;
  if (!kept && std::find(picked_.begin(), picked_.end(), *real) == picked_.end()) {
    return std::unexpected(
        fmt::format("{} is not a folder the user chose (pick it in the folder dialog first)", folder->string()));
  }
  declared_ = *real;
  if (!kept && record_) {
    const std::string line = real->string() + "\n";
    std::error_code made;
    fs::create_directories(record_->parent_path(), made);
    auto written = system::write_file_atomically(
        *record_, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), {.mode = 0600});
    if (written) {
      kept_ = *real;
    } else {
      // Served in this run all the same; the next run asks the user to pick it again.
      logger()->warn("The recordings folder could not be kept for the next run: {}", written.error());
    }
  }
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
