/*
 * Turns a folder number into a path, and optionally a relative path into one below that folder.
 * resolve_base_directory picks the source: an environment variable with a fallback below the home
 * folder, GLib's user folders, or a path handed in through AppDirectories. path_in_base_directory
 * builds on it and adds the checks on the caller's path. Both work on path text alone and create
 * nothing, so a returned folder need not exist on disk.
 */
#include "platform/system/base_directory.h"

#include "logging/clip.h"

#include <cstdlib>

#include <glib.h>

namespace platform::system {
namespace {

namespace fs = std::filesystem;

// With XDG_CACHE_HOME=/var/c the result is /var/c; with it unset or set to "c", it is .cache below
// the home folder. The home folder is looked up only when the variable gives no absolute path, so
// a missing home is no error otherwise.
std::expected<fs::path, std::string> env_or(const char* variable, const char* below_home) {
  const char* value = std::getenv(variable);
  // The base-directory rules ignore unset, empty and relative values.
  if (value && value[0] == '/') return fs::path(value);
  const char* home = g_get_home_dir();
  if (!home || home[0] != '/') return std::unexpected(std::string("no home folder to place ") + variable + " in");
  return fs::path(home) / below_home;
}

// GLib answers null for a user folder that is not configured, which becomes an error here rather
// than a null pointer handed to fs::path. `name` serves only the message.
std::expected<fs::path, std::string> user_dir(GUserDirectory which, const char* name) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir || !*dir) return std::unexpected(std::string("this system has no ") + name + " folder");
  return fs::path(dir);
}

std::expected<fs::path, std::string> home() {
  const char* home = g_get_home_dir();
  if (!home || home[0] != '/') return std::unexpected(std::string("no home folder"));
  return fs::path(home);
}

}  // namespace

std::expected<fs::path, std::string> resolve_base_directory(long long directory, const AppDirectories& app) {
  switch (directory) {
    case 1:
      return user_dir(G_USER_DIRECTORY_MUSIC, "audio");
    case 2:
      return env_or("XDG_CACHE_HOME", ".cache");
    case 3:
      return env_or("XDG_CONFIG_HOME", ".config");
    // Data and LocalData share one folder here, so both numbers give the same path.
    case 4:
    case 5:
      return env_or("XDG_DATA_HOME", ".local/share");
    case 6:
      return user_dir(G_USER_DIRECTORY_DOCUMENTS, "documents");
    case 7:
      return user_dir(G_USER_DIRECTORY_DOWNLOAD, "download");
    case 8:
      return user_dir(G_USER_DIRECTORY_PICTURES, "picture");
    case 9:
      return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE, "public");
    case 10:
      return user_dir(G_USER_DIRECTORY_VIDEOS, "video");
    case 11:
      // The caller's own folders are passed on unchecked, so an empty one comes back as a success
      // holding an empty path; path_in_base_directory tests for that.
      return app.resource;
    case 12:
      return app.temp;
    case 13:
      return app.config;
    case 14:
      return app.data;
    case 15:
      return app.local_data;
    case 16:
      return app.cache;
    case 17:
      return app.log;
    case 18:
      return user_dir(G_USER_DIRECTORY_DESKTOP, "desktop");
    case 19: {
      auto user = home();
      if (!user) return user;
      return *user / ".local/bin";
    }
    case 20: {
      auto data = env_or("XDG_DATA_HOME", ".local/share");
      if (!data) return data;
      return *data / "fonts";
    }
    case 21:
      return home();
    // Unlike the cache, config and data folders, this one has no fallback below the home folder:
    // without an absolute value it is an error.
    case 22: {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (!runtime || runtime[0] != '/') return std::unexpected(std::string("this system has no runtime folder"));
      return fs::path(runtime);
    }
    case 23:
      return user_dir(G_USER_DIRECTORY_TEMPLATES, "template");
    default:
      return std::unexpected("unknown base directory " + std::to_string(directory));
  }
}

std::expected<fs::path, std::string> path_in_base_directory(long long directory, const std::string& path,
                                                            const AppDirectories& app) {
  auto base = resolve_base_directory(directory, app);
  if (!base) return base;
  // Joined to an empty base, the relative path would be resolved against the process's working
  // directory.
  if (base->empty()) return std::unexpected("base directory " + std::to_string(directory) + " is not available");
  fs::path relative(path);
  // Joining with operator/ drops the left side when the right side is absolute: "/base" / "/etc"
  // is "/etc".
  if (relative.is_absolute())
    return std::unexpected("path " + logging::clip(path) + " must be relative to its base directory");
  // Compared component by component, so "a..b" passes, while "a/../b" is refused although it would
  // end up inside the base.
  for (const auto& part : relative) {
    if (part == "..") return std::unexpected("path " + logging::clip(path) + " must not leave its base directory");
  }
  // Joining an empty path would add a trailing slash ("/base/"), so the base is returned as it is.
  return path.empty() ? *base : *base / relative;
}

}  // namespace platform::system
