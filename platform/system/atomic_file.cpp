#include "platform/system/atomic_file.h"

#include "logging/clip.h"
#include "platform/system/fd_io.h"
#include "platform/system/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform::system {
namespace {

namespace fs = std::filesystem;

// A new file beside `file` with a name nobody else uses, created with `mode` less the umask.
int create_temporary(const fs::path& folder, const fs::path& file, unsigned mode, fs::path& made) {
  static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + file.filename().string() + ".";
    for (int i = 0; i < 8; ++i) name += digits[random() % (sizeof digits - 1)];
    made = folder / name;
    int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::string os_error(const char* what, const fs::path& path, int error) {
  // A page may name any path; the message names it clipped, never whole.
  return std::string(what) + " " + logging::clip(path.string()) + ": " + std::strerror(error);
}

std::expected<void, std::string> write_file_atomically(const fs::path& requested, std::span<const std::uint8_t> bytes,
                                                       const AtomicWriteOptions& options) {
  fs::path file = requested;
  struct stat existing {};
  bool exists = false;
  if (::lstat(requested.c_str(), &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      // Replace what the link points at, not the link.
      std::error_code ec;
      fs::path target = fs::weakly_canonical(requested, ec);
      if (ec) return std::unexpected(os_error("cannot follow link", requested, ec.value()));
      file = target;
    }
    exists = ::stat(file.c_str(), &existing) == 0;
  }
  if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(os_error("cannot write", requested, EISDIR));
  if (exists && options.create_new) return std::unexpected(os_error("cannot create", requested, EEXIST));
  if (!exists && !options.create) return std::unexpected(os_error("cannot write", requested, ENOENT));

  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temp_path;
  UniqueFd temp(create_temporary(folder, file, options.mode.value_or(0666), temp_path));
  if (temp.get() < 0) return std::unexpected(os_error("cannot write", requested, errno));
  auto fail = [&](int error) -> std::expected<void, std::string> {
    temp.reset();
    ::unlink(temp_path.c_str());
    return std::unexpected(os_error("cannot write", requested, error));
  };

  // The replaced file keeps its permissions.
  if (exists && ::fchmod(temp.get(), existing.st_mode & 07777) != 0) return fail(errno);
  if (auto written = write_all(temp.get(), std::as_bytes(bytes)); !written) return fail(written.error());
  if (::fsync(temp.get()) != 0) return fail(errno);
  if (::close(temp.release()) != 0) return fail(errno);

  if (options.create_new) {
    // link() refuses an existing name, so two writers cannot both create the file.
    if (::link(temp_path.c_str(), file.c_str()) != 0) return fail(errno);
    ::unlink(temp_path.c_str());
  } else if (::rename(temp_path.c_str(), file.c_str()) != 0) {
    return fail(errno);
  }

  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<void, std::string> append_to_file(const fs::path& file, std::span<const std::uint8_t> bytes, bool create,
                                                std::optional<unsigned> mode) {
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
  UniqueFd fd(::open(file.c_str(), flags, static_cast<mode_t>(mode.value_or(0666))));
  if (fd.get() < 0) return std::unexpected(os_error("cannot write", file, errno));
  if (auto written = write_all(fd.get(), std::as_bytes(bytes)); !written)
    return std::unexpected(os_error("cannot write", file, written.error()));
  // A device or pipe that cannot be synchronised (/dev/null, a FIFO) answers EINVAL or EROFS: the
  // bytes were all written, and there is nothing more to wait for.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
    return std::unexpected(os_error("cannot write", file, errno));
  if (::close(fd.release()) != 0) return std::unexpected(os_error("cannot write", file, errno));
  return {};
}

}  // namespace platform::system
