/*
 * Gives the pages file operations: listing, reading, writing, creating, checking and removing
 * paths. Each operation is registered through the local `handle`, which moves the work to the
 * blocking pool, turns the arguments into a `Target` and runs the operation's body only if that
 * succeeded. The bodies return a `Result`, so a failed system call travels back as a message
 * naming the path, and `system::answer` completes the reply. The only shared state is the
 * read-only set of application directories, so jobs need no lock between them.
 */
#include "platform/plugins/fs/fs_plugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include <glib.h>

#include "logging/clip.h"
#include "logging/try.h"
#include "platform/desktop/ipc/binary_argument.h"
#include "platform/system/atomic_file.h"
#include "platform/system/blocking_call.h"
#include "platform/system/fd_io.h"
#include "platform/system/unavailable.h"
#include "platform/system/unique_fd.h"

namespace platform::plugins {
namespace {

namespace fs = std::filesystem;
using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using system::os_error;

using system::Result;

// The arguments every operation shares: the path, resolved against `options.baseDir`, and the
// options object (empty when not given).
struct Target {
  // Absolute when no `baseDir` was given; otherwise whatever `path_in_base_directory` resolved.
  fs::path path;
  std::string operation;
  Json options;

  CommandArgs option_args() const { return CommandArgs(operation, options); }
};

// Without `baseDir` a path must start with `/`, so `notes/a.txt` and an empty path are both
// refused instead of depending on the process's working directory. With it, the path is left to
// `path_in_base_directory`, which may refuse it too.
Result<Target> decode_target(const CommandArgs& args, const system::AppDirectories& directories) {
  auto path = TRY(args.string("path"));
  auto options = TRY(args.optional_object("options")).value_or(Json::object());
  auto base = TRY(CommandArgs(args.command(), options).optional_i64("baseDir"));
  if (base) {
    auto resolved = TRY(system::path_in_base_directory(*base, path, directories));
    return Target{resolved, args.command(), std::move(options)};
  }
  if (path.empty() || path.front() != '/') return std::unexpected("path " + logging::clip(path) + " must be absolute");
  return Target{fs::path(path), args.command(), std::move(options)};
}

Result<std::optional<unsigned>> decode_mode(const CommandArgs& options) {
  auto mode = TRY(options.optional_i64("mode"));
  if (!mode) return std::nullopt;
  // Allows the nine permission bits plus setuid, setgid and sticky. JSON carries the value in
  // decimal: 420 is 0644 and passes, 4095 is 07777 and is the largest accepted, 4096 is refused.
  // An absent mode stays empty, so each operation picks its own default.
  if (*mode < 0 || *mode > 07777) return std::unexpected(std::string("`mode` must be a permission value"));
  return static_cast<unsigned>(*mode);
}

Result<std::string> read_all(const fs::path& path) {
  // Close-on-exec keeps the descriptor out of programs started while the read is going on. Opening
  // a folder read-only succeeds on Linux, so that mistake shows up at the read, not here.
  system::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error("cannot read", path, errno));
  auto data = system::read_all(fd.get());
  if (!data) return std::unexpected(os_error("cannot read", path, data.error()));
  return std::move(*data);
}

std::int64_t millis(const timespec& t) {
  // 12 s and 345678901 ns give 12345. Times before 1970 work too, as the nanoseconds always count
  // forward: -1 s and 500000000 ns give -500.
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One stat per entry, relative to the open folder: a caller that keeps what it read can tell a
// changed file by its size and modification time without asking for each one.
Result<Json> read_dir(const fs::path& path) {
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
  if (!dir) return std::unexpected(os_error("cannot read folder", path, errno));
  // Borrowed from `dir`, which closes it; closing it separately would break the stream.
  const int dir_fd = ::dirfd(dir.get());
  std::vector<Json> entries;
  for (;;) {
    // `readdir` returns null both at the end and on failure, and only sets errno on failure, so a
    // value left over from an earlier call has to be cleared each time round.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(os_error("cannot read folder", path, errno));
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool link = entry->d_type == DT_LNK;
    // Some file systems don't fill in the entry type, so the entry itself is looked at without
    // following it.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat own {};
      link = ::fstatat(dir_fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    // What a link points at; a dangling link is neither file nor folder and has no size or time.
    struct stat st {};
    // Also false when the entry was deleted since `readdir` returned it; it is still listed, with
    // null size and time, rather than failing the whole folder.
    const bool known = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0;
    entries.push_back(Json{{"name", std::move(name)},
                           {"isDirectory", known && S_ISDIR(st.st_mode)},
                           {"isFile", known && S_ISREG(st.st_mode)},
                           {"isSymlink", link},
                           {"size", known ? Json(static_cast<std::uint64_t>(st.st_size)) : Json(nullptr)},
                           {"mtime", known ? Json(millis(st.st_mtim)) : Json(nullptr)}});
  }
  // `readdir` gives no particular order. The names are compared byte by byte, so `B` (0x42) comes
  // before `a` (0x61), and as they were on disk, before the repair below changes any.
  std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
    return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>();
  });
  Json list = Json::array();
  for (auto& entry : entries) {
    // Names that are not UTF-8 would break the reply's JSON; they come back with U+FFFD.
    std::string name = entry["name"];
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
      gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
      entry["name"] = std::string(valid);
      g_free(valid);
    }
    list.push_back(std::move(entry));
  }
  return list;
}

Result<Json> stat_path(const fs::path& path) {
  struct stat st {};
  // Follows links, so the values describe what a link points at and a dangling link is an error.
  // The `lstat` below serves only to tell whether the path is itself a link.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error("cannot stat", path, errno));
  struct stat link {};
  bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  Json birth = nullptr;
  struct statx sx {};
  // `statx` can succeed without a birth time on file systems that don't record one, so the mask
  // decides; otherwise the page gets null.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    birth = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1000 + sx.stx_btime.tv_nsec / 1000000;
  // `readonly` means that nobody has a write bit: 0444 is read-only, 0644 is not, whoever asks.
  // `mode` keeps the file type bits, so a regular file with 0644 answers 33188 (0100644).
  return Json{{"isFile", S_ISREG(st.st_mode)},
              {"isDirectory", S_ISDIR(st.st_mode)},
              {"isSymlink", is_link},
              {"size", static_cast<std::uint64_t>(st.st_size)},
              {"mtime", millis(st.st_mtim)},
              {"atime", millis(st.st_atim)},
              {"birthtime", birth},
              {"readonly", (st.st_mode & 0222) == 0},
              {"fileAttributes", nullptr},
              {"dev", static_cast<std::uint64_t>(st.st_dev)},
              {"ino", static_cast<std::uint64_t>(st.st_ino)},
              {"mode", static_cast<std::uint64_t>(st.st_mode)},
              {"nlink", static_cast<std::uint64_t>(st.st_nlink)},
              {"uid", static_cast<std::uint64_t>(st.st_uid)},
              {"gid", static_cast<std::uint64_t>(st.st_gid)},
              {"rdev", static_cast<std::uint64_t>(st.st_rdev)},
              {"blksize", static_cast<std::uint64_t>(st.st_blksize)},
              {"blocks", static_cast<std::uint64_t>(st.st_blocks)}};
}

// The process's umask is taken off `mode`: the default 0777 under umask 022 makes a folder with
// 0755. An existing folder is an error without `recursive` and fine with it. With it, each level
// created gets the same mode.
Result<void> make_dir(const fs::path& path, bool recursive, std::optional<unsigned> mode) {
  mode_t bits = static_cast<mode_t>(mode.value_or(0777));
  if (!recursive) {
    if (::mkdir(path.c_str(), bits) != 0) return std::unexpected(os_error("cannot create folder", path, errno));
    return {};
  }
  // Each missing level in turn, so the error names the level that failed.
  fs::path built;
  for (const auto& part : path) {
    built /= part;
    if (::mkdir(built.c_str(), bits) == 0 || errno == EEXIST) continue;
    return std::unexpected(os_error("cannot create folder", built, errno));
  }
  // `EEXIST` was accepted above for files as well. If `/a/b` is a regular file, every `mkdir` on
  // the way to it passes, and only this check reports that there is no folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(os_error("cannot create folder", path, ENOTDIR));
  return {};
}

Result<void> remove_path(const fs::path& path, bool recursive) {
  struct stat st {};
  // `lstat`, so that a link to a folder is unlinked as a link and the folder it points at stays. A
  // missing path is an error here, even with `recursive`.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(os_error("cannot remove", path, errno));
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(os_error("cannot remove", path, errno));
    return {};
  }
  if (!recursive) {
    // `rmdir` refuses a folder that still has entries, so contents are deleted only when
    // `recursive` asks for it.
    if (::rmdir(path.c_str()) != 0) return std::unexpected(os_error("cannot remove", path, errno));
    return {};
  }
  // remove_all removes links themselves and never descends through them.
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(os_error("cannot remove", path, ec.value()));
  return {};
}

Result<void> write_target(const Target& target, const Json& args) {
  // Declared out here so that whatever `binary_argument` decodes into it lives until the write is
  // done.
  std::vector<std::uint8_t> decoded;
  auto data = TRY(desktop::binary_argument(CommandArgs(target.operation, args), args, "data", decoded));
  const auto options = target.option_args();
  bool append = TRY(options.optional_boolean("append")).value_or(false);
  bool create = TRY(options.optional_boolean("create")).value_or(true);
  bool create_new = TRY(options.optional_boolean("createNew")).value_or(false);
  auto mode = TRY(decode_mode(options));
  // Appending takes no `createNew`: with both set, an existing file is extended and not refused.
  if (append) return system::append_to_file(target.path, data, create, mode);
  return system::write_file_atomically(target.path, data, {create, create_new, mode});
}

// Registers `operation`: its arguments are decoded, and its body runs, on the blocking pool. A
// path is copied a few times on its way to a Target, which for a long one (a page may send a
// path of 100 MiB) would hold the main thread up for longer than a frame; the arguments are
// released there too.
template <typename Body>
void handle(desktop::Plugin& plugin, const char* operation, std::shared_ptr<const system::AppDirectories> directories,
            Body body) {
  // The directories are held by shared pointer, so a queued job keeps them alive even if the
  // plugin goes first.
  plugin.handle(operation, [directories, body](const PluginCall& call, Reply reply) {
    system::run_blocking(call, std::move(reply),
                         [directories, body, operation = call.operation, args = std::move(call.args)](Reply& reply) {
                           auto target = decode_target(CommandArgs(operation, args), *directories);
                           if (!target) return reply.reject(target.error());
                           system::answer(reply, body(*target, args));
                         });
  });
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_fs_plugin(system::AppDirectories directories) {
  auto plugin = std::make_unique<desktop::Plugin>("fs");
  auto dirs = std::make_shared<const system::AppDirectories>(std::move(directories));
  handle(*plugin, "read_dir", dirs, [](const Target& t, const Json&) { return read_dir(t.path); });
  handle(*plugin, "read_text_file", dirs, [](const Target& t, const Json&) -> Result<Json> {
    auto data = TRY(read_all(t.path));
    // Given a length, `g_utf8_validate` refuses NUL bytes too, so a file holding one takes the
    // repair path. There each NUL or invalid byte becomes U+FFFD, which is why `valid` can be read
    // as a C string without being cut short.
    if (g_utf8_validate(data.data(), static_cast<gssize>(data.size()), nullptr)) return Json(std::move(data));
    gchar* valid = g_utf8_make_valid(data.data(), static_cast<gssize>(data.size()));
    Json text = std::string(valid);
    g_free(valid);
    return text;
  });
  handle(*plugin, "read_file", dirs, [](const Target& t, const Json&) -> Result<Json> {
    auto data = TRY(read_all(t.path));
    // Carried as binary JSON, so the bytes need not be valid text and reach the page unrepaired.
    return Json::binary(std::vector<std::uint8_t>(data.begin(), data.end()));
  });
  handle(*plugin, "write_file", dirs, [](const Target& t, const Json& args) { return write_target(t, args); });
  handle(*plugin, "mkdir", dirs, [](const Target& t, const Json&) -> Result<void> {
    const auto options = t.option_args();
    bool recursive = TRY(options.optional_boolean("recursive")).value_or(false);
    auto mode = TRY(decode_mode(options));
    return make_dir(t.path, recursive, mode);
  });
  handle(*plugin, "exists", dirs, [](const Target& t, const Json&) -> Result<bool> {
    struct stat st {};
    // Follows links, so a dangling link does not exist. `ENOTDIR` is a plain no as well: nothing
    // can be at `/a/f/x` when `/a/f` is a file. Other failures, such as a folder that may not be
    // searched, leave the answer unknown and are reported as errors.
    if (::stat(t.path.c_str(), &st) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(os_error("cannot check", t.path, errno));
  });
  handle(*plugin, "stat", dirs, [](const Target& t, const Json&) { return stat_path(t.path); });
  handle(*plugin, "remove", dirs, [](const Target& t, const Json&) -> Result<void> {
    bool recursive = TRY(t.option_args().optional_boolean("recursive")).value_or(false);
    return remove_path(t.path, recursive);
  });
  system::handle_unavailable(*plugin, {"copy_file", "create", "ftruncate", "rename", "truncate", "write",
                                       "write_text_file", "read_text_file_lines", "read_text_file_lines_next"});
  return plugin;
}

}  // namespace platform::plugins
