#pragma once
// The folders the local-file scheme ("voxquill-asset:", local_file_scheme.h) may serve from:
// fixed roots given at start-up (the application's data folder) and one folder the main window
// declares (the recordings output folder its settings name; none until it does). Only a folder
// the user chose can be declared: one picked in a folder dialog in this run (picked_by_user), or
// the recordings folder declared in an earlier run, which the scope keeps in its record file; and
// never the root or a system folder, even then. A page alone cannot widen what is served. A path is
// inside when the file it finally names, after "..", symbolic links and all, lies below one of
// them; the check is made on the opened file itself, so a link swapped in between the check and
// the open changes nothing.
//
//   LocalFileScope scope({data_dir}, config_dir / "recordings-folder");
//   scope.picked_by_user("/home/me/Recordings");          // the folder dialog's answer
//   scope.declare("/home/me/Recordings");
//   auto fd = scope.open("/home/me/Recordings/a.wav");   // an open descriptor
//   scope.open("/etc/hostname").error();                  // LocalFileScope::Refusal::Outside
//
// Every method may be called from any thread.
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

class LocalFileScope {
 public:
  enum class Refusal { Outside, Missing };

  // `record`: the file that keeps the declared folder for the next run (none: kept in memory only).
  explicit LocalFileScope(std::vector<std::filesystem::path> roots, std::optional<std::filesystem::path> record = {});

  // The user picked `folder` in a folder dialog: it may be declared in this run.
  void picked_by_user(const std::filesystem::path& folder);

  // Replaces the declared folder (nullopt: none) with its real path and keeps it in the record, or
  // says why the folder is refused (not chosen by the user, or declarable_folder.h); a refused
  // folder leaves the declared one as it was.
  std::expected<void, std::string> declare(std::optional<std::filesystem::path> folder);

  // A read-only descriptor of the regular file at `path` (absolute), which the caller closes.
  std::expected<int, Refusal> open(std::string_view path) const;

 private:
  bool inside(const std::filesystem::path& path, bool resolved) const;

  std::vector<std::filesystem::path> roots_;
  std::optional<std::filesystem::path> record_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> declared_;
  std::optional<std::filesystem::path> kept_;  // the record's folder, as it was written
  std::vector<std::filesystem::path> picked_;  // real paths, in this run
};

}  // namespace platform::desktop
