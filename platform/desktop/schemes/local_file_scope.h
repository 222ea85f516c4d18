#pragma once
// The folders the local-file scheme ("voxquill-asset:", local_file_scheme.h) may serve from:
// fixed roots given at start-up (the application's data folder) and one folder the main window
// declares (the recordings output folder its settings name; none until it does; never the root or
// a system folder). A path is
// inside when the file it finally names, after "..", symbolic links and all, lies below one of
// them; the check is made on the opened file itself, so a link swapped in between the check and
// the open changes nothing.
//
//   LocalFileScope scope({data_dir});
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

  explicit LocalFileScope(std::vector<std::filesystem::path> roots);

  // Replaces the declared folder (nullopt: none) with its real path, or says why the folder is
  // refused (declarable_folder.h); a refused folder leaves the declared one as it was.
  std::expected<void, std::string> declare(std::optional<std::filesystem::path> folder);

  // A read-only descriptor of the regular file at `path` (absolute), which the caller closes.
  std::expected<int, Refusal> open(std::string_view path) const;

 private:
  bool inside(const std::filesystem::path& path, bool resolved) const;

  std::vector<std::filesystem::path> roots_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> declared_;
};

}  // namespace platform::desktop
