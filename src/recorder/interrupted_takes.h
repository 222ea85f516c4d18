#pragma once
// Takes cut short by the end of an earlier run: their session files are on disk, still declaring
// only what the writer had counted at its last header patch, and no recording knows them.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace voxquill_lib::recorder {

struct InterruptedTake {
  std::string recording_id;
  std::filesystem::path file;
  // When the take's last samples reached its file: when it was cut short.
  std::chrono::system_clock::time_point recorded_at;
  double duration_seconds = 0.0;
};

// Every take in `folder` whose mark (TakeMarker) outlived its process, except `open_id`, the take
// this process is recording: its file's header is repaired and its mark removed. A mark whose file
// is gone or cannot be read as a WAV file is removed with a warning, so it is not met again.
std::vector<InterruptedTake> recover_interrupted_takes(const std::filesystem::path& folder,
                                                       const std::optional<std::string>& open_id);

}  // namespace voxquill_lib::recorder
