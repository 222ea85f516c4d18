/*
 * Resolves the application's folders from the environment on each call, with nothing cached. The
 * four XDG folders go through base_dir(), which falls back to home_dir(), and that in turn falls
 * back to the password database.
 */
#include "app/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace voxquill_lib::app {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || *value != '/') return std::nullopt;
  return fs::path(value);
}

// `variable` when usable, else `fallback` below the home folder. Without any home folder the
// path is rooted at "/", where creating it fails loudly rather than landing somewhere surprising.
fs::path base_dir(const char* variable, const char* fallback) {
  if (auto dir = absolute_env(variable)) return *dir;
  // `fallback` must be relative, since joining an absolute path would discard the home folder.
  // With a home of /home/u, ".config" gives /home/u/.config.
  return home_dir().value_or(fs::path("/")) / fallback;
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when it has no limit to suggest, hence the fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also returns 0, so `found` is tested as well.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

fs::path data_dir() {
  return base_dir("XDG_DATA_HOME", ".local/share") / app_identifier;
}
fs::path config_dir() {
  return base_dir("XDG_CONFIG_HOME", ".config") / app_identifier;
}
fs::path cache_dir() {
  return base_dir("XDG_CACHE_HOME", ".cache") / app_identifier;
}
fs::path log_dir() {
  return base_dir("XDG_STATE_HOME", ".local/state") / app_identifier / "logs";
}

// No application folder is appended here, so callers share this directory with other programs.
fs::path temp_dir() {
  return absolute_env("TMPDIR").value_or(fs::path("/tmp"));
}

}  // namespace voxquill_lib::app
