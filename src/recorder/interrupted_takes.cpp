/*
 * Looks through a folder for marks of takes that were never properly ended and makes their WAV
 * files usable again. For each mark it notes the file's modification time, repairs the header and
 * reports the take with its duration. The mark is removed whatever the outcome, so a take is
 * normally handled once.
 */
#include "recorder/interrupted_takes.h"

#include <sys/stat.h>

#include <system_error>

#include "audio/wav_header_repair.h"
#include "logging/log.h"
#include "recorder/recorder.h"
#include "recorder/take_marker.h"

namespace voxquill_lib::recorder {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = logging::get("voxquill_lib::recorder::interrupted_takes");
  return log;
}

std::optional<std::chrono::system_clock::time_point> modified_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

// `open_id` names the take to leave alone, file and mark both; when it is absent it equals no id,
// and no take is skipped for it.
std::vector<InterruptedTake> recover_interrupted_takes(const std::filesystem::path& folder,
                                                       const std::optional<std::string>& open_id) {
  std::vector<InterruptedTake> found;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return found;  // no folder: no take was ever recorded there
  for (const auto& entry : entries) {
    auto id = TakeMarker::id_of(entry.path().filename().native());
    // The id comes from a file name and is about to form a path, so it must pass the same check as
    // the id of a new session.
    if (!id || !validate_recording_id(*id) || *id == open_id) continue;
    const auto mark = entry.path();
    auto forget = [&] {
      std::error_code ignored;
      // A mark that cannot be removed does not stop the scan; it is simply met again next time.
      std::filesystem::remove(mark, ignored);
    };
    const auto file = folder / (*id + ".wav");
    // Read before the repair, which changes it.
    auto when = modified_at(file);
    if (!when) {
      logger()->info("The take {} left a mark but no file", *id);
      forget();
      continue;
    }
    auto repaired = audio::repair_wav_header(file);
    if (!repaired) {
      logger()->warn("The take {} cannot be recovered: {}", *id, repaired.error());
      // Only the mark goes, so the same failure is not repeated at each scan; the WAV file is not
      // deleted.
      forget();
      continue;
    }
    logger()->info("Recovered the take {} cut short at {:.2f} s{}", *id, repaired->duration_seconds(),
                   repaired->changed ? " (header repaired)" : "");
    found.push_back({*id, file, *when, repaired->duration_seconds()});
    // Last, so that if the process dies during the repair the mark is still there for another
    // attempt.
    forget();
  }
  return found;
}

}  // namespace voxquill_lib::recorder
