#pragma once
// The folders the pages may name by number (the `directory` of path.resolve_directory and the
// `baseDir` option of the file-system operations), resolved over the XDG base and user folders.
//
//   1 Audio  2 Cache  3 Config  4 Data  5 LocalData  6 Document  7 Download  8 Picture  9 Public
//   10 Video  11 Resource  12 Temp  13 AppConfig  14 AppData  15 AppLocalData  16 AppCache
//   17 AppLog  18 Desktop  19 Executable  20 Font  21 Home  22 Runtime  23 Template
//
// The application's own folders (13-17, 11 and 12) are the ones the program already uses, given
// by the caller; the others follow the XDG rules (user folders from user-dirs.dirs).
#include <expected>
#include <filesystem>
#include <string>

namespace platform::system {

struct AppDirectories {
  std::filesystem::path config;
  std::filesystem::path data;
  std::filesystem::path local_data;
  std::filesystem::path cache;
  std::filesystem::path log;
  std::filesystem::path resource;
  std::filesystem::path temp;
};

// The folder numbered `directory`; an error for an unknown number or a folder this system does
// not have (no runtime folder, no XDG user folder of that kind).
std::expected<std::filesystem::path, std::string> resolve_base_directory(long long directory,
                                                                         const AppDirectories& app);

// `path` below the folder numbered `directory`: `path` must be relative and stay inside it (no
// ".." component), as a base folder is chosen to confine where the page reaches.
std::expected<std::filesystem::path, std::string> path_in_base_directory(long long directory, const std::string& path,
                                                                         const AppDirectories& app);

}  // namespace platform::system
