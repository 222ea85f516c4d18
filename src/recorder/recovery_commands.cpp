/*
 * Answers one command: it reads the folder argument, recovers the cut-short takes there under the
 * recorder's mutex and turns each into a JSON object. A bad argument or absent recorder state ends
 * the call with an error before the recovery starts.
 */
#include "recorder/recovery_commands.h"

#include <ctime>

#include <fmt/format.h>

#include "platform/desktop/app/app.h"
#include "platform/desktop/ipc/command_args.h"
#include "recorder/commands.h"
#include "recorder/interrupted_takes.h"

namespace voxquill_lib::recorder {
namespace {

// Splits the time into whole seconds for the calendar part and the rest for the fraction: 1500 ms
// after the epoch gives 1970-01-01T00:00:01.500Z.
std::string iso_utc_millis(std::chrono::system_clock::time_point at) {
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
}

dispatch::CommandReply recover_interrupted_recordings(const dispatch::CommandCall& call) {
  dispatch::CommandArgs args(call.command, call.args);
  auto folder = args.string("folder");
  if (!folder) return std::unexpected(folder.error());
  // A call without an app and an app without the state both end in the error below.
  std::shared_ptr<AppData> data = call.app ? call.app->state().get<AppData>() : nullptr;
  if (!data) return std::unexpected(dispatch::Json("The recorder state is not available"));

  // Held to the end, so the open take's id cannot change under the mutex while the folder is being
  // worked through.
  std::lock_guard lock(data->recorder_mutex);
  dispatch::Json takes = dispatch::Json::array();
  for (const auto& take : recover_interrupted_takes(*folder, data->take_marker.open_id())) {
    dispatch::Json entry = dispatch::Json::object();
    entry["recordingId"] = take.recording_id;
    entry["filePath"] = take.file.string();
    entry["recordedAt"] = iso_utc_millis(take.recorded_at);
    entry["durationSeconds"] = take.duration_seconds;
    takes.push_back(std::move(entry));
  }
  return takes;
}

}  // namespace

void register_recovery_commands(dispatch::CommandTable& table) {
  table.add("recover_interrupted_recordings", dispatch::RunMode::Blocking, &recover_interrupted_recordings);
}

}  // namespace voxquill_lib::recorder
