/*
 * Lists, reads, writes and deletes files in one directory using POSIX calls. Counting and reading
 * share one directory listing; reading and deleting then spread their per-file work over the
 * parallel pool, while writing goes one file at a time through a single open directory descriptor.
 * Writing and deleting demand an absolute directory and check the complete list of names before
 * changing anything. Reads skip a file that fails and deletes leave it uncounted, but a failed
 * write ends the request.
 */
#include "markdown/markdown_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "markdown/parallel_pool.h"
#include "markdown/validate_leaf_filename.h"
#include "platform/system/fd_io.h"
#include "platform/system/unique_fd.h"
#include "process/spawn.h"
#include "text/utf8_text.h"

namespace voxquill_lib::markdown {
namespace {

using platform::system::UniqueFd;

using process::os_error_text;

std::string join(const std::string& directory, std::string_view name) {
  std::string path = directory;
  // Adds a slash only where none ends the directory: "/notes" and "/notes/" both give
  // "/notes/a.md". An empty directory gives "/a.md".
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool has_md_extension(std::string_view name) {
  // Only the last dot counts: in "notes.v2.md" it is at index 8 and the rest is "md", a match.
  // "notes.md~" leaves "md~" and fails.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "md";
}

// The system reads a path only up to its first NUL byte: "/notes\0x" would name "/notes". A path
// holding one names nothing the system can reach, as if it did not exist.
bool holds_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file passes and a dangling link does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The markdown files directly in `directory`, in the order the system lists them. A missing
// directory answers nullopt; an entry that cannot be examined is skipped, not fatal.
std::expected<std::optional<std::vector<std::string>>, std::string> list_markdown(const std::string& directory) {
  struct stat st;
  // Any stat failure takes this path, so a directory behind an unsearchable parent also counts as
  // missing.
  if (holds_nul(directory) || ::stat(directory.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a directory", directory));
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(directory.c_str()));
  if (!dir) return std::unexpected(fmt::format("Failed to read directory {}: {}", directory, os_error_text(errno)));
  std::vector<std::string> paths;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !has_md_extension(name)) continue;
    std::string path = join(directory, name);
    // The file type comes from stat on the joined path, which keeps out a subdirectory named
    // "old.md".
    if (is_regular_file(path)) paths.push_back(std::move(path));
  }
  return paths;
}

std::optional<std::string> read_whole_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto content = platform::system::read_all(fd.get());
  if (!content) return std::nullopt;
  return std::move(*content);
}

std::string temp_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, because a shared one would need a lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Both bounds are inclusive. The array holds 62 characters plus the terminating NUL, so sizeof
  // is 63 and the highest index picked is 61, the final "9".
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
  return name;
}

// One file: temporary in the target directory, content, flush, rename, directory flush. The
// temporary never survives a failure, and a reader of the target sees the old file or the
// whole new one.
std::expected<void, std::string> write_one(int dir_fd, const std::string& directory, const MarkdownFile& file) {
  std::string tmp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 64 && !fd; ++attempt) {
    tmp = temp_name();
    // O_EXCL turns a name collision into EEXIST instead of opening someone else's file, and the
    // loop then draws another name. The rename keeps the 0600 mode, so the finished note is
    // readable and writable by its owner only.
    fd.reset(::openat(dir_fd, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // Only a collision is worth another try; other errors, such as a full disk, would just repeat.
    if (!fd && errno != EEXIST) break;
  }
  if (!fd)
    return std::unexpected(fmt::format("Failed to create temp file for {}: {}", file.filename, os_error_text(errno)));

  auto written = platform::system::write_all(fd.get(), std::as_bytes(std::span(file.content)));
  // The content must reach the disk before the rename; otherwise a crash could leave the target
  // name on an incomplete file.
  if (!written || ::fsync(fd.get()) != 0) {
    // Taken before unlinkat, which may overwrite errno. A failed write carries its own code, a
    // failed fsync leaves it in errno.
    int error = written ? errno : written.error();
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return std::unexpected(fmt::format("Failed to write {}: {} at path \"{}\"", file.filename, os_error_text(error),
                                       join(directory, tmp)));
  }
  if (::renameat(dir_fd, tmp.c_str(), dir_fd, file.filename.c_str()) != 0) {
    int error = errno;
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return std::unexpected(fmt::format("Failed to persist {}: {}", file.filename, os_error_text(error)));
  }
  fd.reset();
  // This flush makes the rename itself durable. If it fails, the caller gets an error although the
  // new file is already in place.
  if (::fsync(dir_fd) != 0)
    return std::unexpected(fmt::format("Failed to persist {}: {}", file.filename, os_error_text(errno)));
  return {};
}

bool is_absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

}  // namespace

std::expected<std::uint64_t, std::string> count_markdown_files(const std::string& directory) {
  auto listed = list_markdown(directory);
  if (!listed) return std::unexpected(listed.error());
  return *listed ? (*listed)->size() : 0;
}

std::expected<std::vector<std::string>, std::string> read_markdown_files(const std::string& directory) {
  auto listed = list_markdown(directory);
  if (!listed) return std::unexpected(listed.error());
  if (!*listed) return std::vector<std::string>{};
  const auto& paths = **listed;
  // One slot per path lets workers store results without a lock and keeps listing order whichever
  // file finishes first. Slots left empty are dropped afterwards.
  std::vector<std::optional<std::string>> contents(paths.size());
  parallel_for(paths.size(), [&](std::size_t i) {
    auto content = read_whole_file(paths[i]);
    if (content && text::is_valid_utf8(*content)) contents[i] = std::move(content);
  });
  std::vector<std::string> result;
  result.reserve(contents.size());
  for (auto& content : contents)
    if (content) result.push_back(std::move(*content));
  return result;
}

std::expected<void, std::string> write_markdown_files(const std::string& directory,
                                                      const std::vector<MarkdownFile>& files) {
  if (!is_absolute(directory)) return std::unexpected("Directory must be absolute: " + directory);
  // The views point into the strings of files, which outlive the set.
  std::unordered_set<std::string_view> seen;
  for (const auto& file : files) {
    if (auto valid = validate_leaf_filename(file.filename); !valid) return std::unexpected(valid.error());
    if (!seen.insert(file.filename).second) return std::unexpected("Duplicate filename in request: " + file.filename);
  }

  if (holds_nul(directory))
    return std::unexpected(
        fmt::format("Failed to create directory {}: file name contained an unexpected NUL byte", directory));
  std::error_code ec;
  // A directory that already exists is no error here, and the error_code overload reports file
  // system failures without throwing.
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected(fmt::format("Failed to create directory {}: {}", directory, ec.message()));
  // Temporary files, renames and flushes all go through this descriptor, so they stay in one
  // directory even if its path is renamed meanwhile.
  UniqueFd dir_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd)
    return std::unexpected(fmt::format("Failed to create directory {}: {}", directory, os_error_text(errno)));

  // Files written before a failure stay written; there is no rollback across the list.
  for (const auto& file : files)
    if (auto written = write_one(dir_fd.get(), directory, file); !written) return written;
  return {};
}

std::expected<std::uint32_t, std::string> delete_files_in_directory(const std::string& directory,
                                                                    const std::vector<std::string>& filenames) {
  if (!is_absolute(directory)) return std::unexpected("Directory must be absolute: " + directory);
  for (const auto& name : filenames)
    if (auto valid = validate_leaf_filename(name); !valid) return std::unexpected(valid.error());

  if (holds_nul(directory)) return 0;

  // A name listed twice is one file; removing it once is the whole job.
  std::vector<std::string> paths;
  std::unordered_set<std::string_view> seen;
  for (const auto& name : filenames)
    if (seen.insert(name).second) paths.push_back(join(directory, name));

  // Atomic because several workers add to it. parallel_for returns after the last call, so the
  // final load sees every removal.
  std::atomic<std::uint32_t> removed{0};
  parallel_for(paths.size(), [&](std::size_t i) {
    // A missing name, a directory or a failed unlink merely leaves the count lower: three names
    // with one absent answer 2.
    if (is_regular_file(paths[i]) && ::unlink(paths[i].c_str()) == 0) removed.fetch_add(1);
  });
  return removed.load();
}

}  // namespace voxquill_lib::markdown
