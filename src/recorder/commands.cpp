/*
 * Answers the interface's recorder commands with JSON or an error text. A command finds the shared
 * AppData through the call's application, locks it and runs its recorder operation under that
 * lock. Besides the recorder, the lock covers the take's mark: init_recording_session opens it
 * once the session exists, and a stop, cancel or close that succeeds closes it. A mark still there
 * at the next start therefore points to a take that was cut short.
 */
#include "recorder/commands.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>

#include "logging/log.h"

#include "platform/desktop/app/app.h"
#include "platform/desktop/ipc/command_args.h"
#include "text/debug_text.h"

namespace voxquill_lib::recorder {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::RunMode;

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = logging::get("voxquill_lib::recorder::commands");
  return log;
}

// nlohmann prints the shortest text of a double; a float widened to double would print as
// 0.3333333432674408. Going through the float's own shortest text keeps 0.33333334.
Json f32_json(float value) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(value)) return Json(nullptr);
  char text[32];
  // The buffer always suffices, so ec goes unchecked: even -1.1754944e-38 takes only 14
  // characters.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  double widened = 0.0;
  std::from_chars(text, end, widened);
  return Json(widened);
}

// A call without an application and an application without a registered AppData give the same
// error. The shared pointer handed back keeps the state alive while the command works on it.
std::expected<std::shared_ptr<AppData>, Json> app_data(const CommandCall& call) {
  std::shared_ptr<AppData> data = call.app ? call.app->state().get<AppData>() : nullptr;
  if (!data) return std::unexpected(Json("The recorder state is not available"));
  return data;
}

// The common shape: lock the recorder for the whole operation and answer its result.
template <class Op>
CommandReply with_recorder(const CommandCall& call, Op op) {
  // Declared before the lock, so that on return the mutex is released before the pointer that
  // keeps it alive is dropped.
  auto data = app_data(call);
  if (!data) return std::unexpected(data.error());
  std::lock_guard lock((*data)->recorder_mutex);
  return op((*data)->recorder);
}

// For the log line only: 48000 gives "Some(48000)", an absent rate "None".
std::string debug_u32(std::optional<std::uint32_t> value) {
  return value ? "Some(" + std::to_string(*value) + ")" : std::string("None");
}

// Works from what changes nothing to what does: arguments, id check, folder, then the session. The
// first failure returns its error and skips the rest, so a bad argument leaves no folder behind
// and does not disturb an open session. The folder is prepared before the lock is taken, so a slow
// disk does not hold up other recorder commands.
CommandReply init_recording_session(const CommandCall& call) {
  CommandArgs args(call.command, call.args);
  auto device = args.string("deviceIdentifier");
  if (!device) return std::unexpected(device.error());
  auto id = args.string("recordingId");
  if (!id) return std::unexpected(id.error());
  auto folder = args.string("outputFolder");
  if (!folder) return std::unexpected(folder.error());
  auto rate = args.optional_u32("sampleRate");
  if (!rate) return std::unexpected(rate.error());

  logger()->info("Initializing recording session: device={}, id={}, folder={}, sample_rate={}", *device, *id, *folder,
                 debug_u32(*rate));
  // Checked before anything touches the file system.
  if (auto valid = validate_recording_id(*id); !valid) return std::unexpected(Json(valid.error()));

  struct stat info {};
  // Any stat failure leads to an attempt to create the folder, and it is the error of that attempt
  // that the caller sees.
  if (::stat(folder->c_str(), &info) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    // The error code is tested, not the return value: create_directories also returns false,
    // without an error, when the folder has appeared in the meantime.
    if (ec) return std::unexpected(Json("Failed to create output folder: " + ec.message()));
  }
  std::error_code ec;
  // An ordinary file at this path passes the stat above and is caught here. A check that itself
  // fails also counts as not a directory.
  if (!std::filesystem::is_directory(*folder, ec))
    return std::unexpected(Json("Output path is not a directory: " + text::debug_quoted(*folder)));

  auto data = app_data(call);
  if (!data) return std::unexpected(data.error());
  std::lock_guard lock((*data)->recorder_mutex);
  // A new session closes the one before it, and with it that take's mark.
  (*data)->take_marker.close();
  // The mark is opened only after this succeeds; otherwise a session that never began would look
  // like an interrupted take at the next start.
  if (auto done = (*data)->recorder.init_session(*device, *folder, *id, *rate); !done)
    return std::unexpected(Json(done.error()));
  (*data)->take_marker.open(*folder, *id);
  return Json(nullptr);
}

// The take is over (stopped, cancelled or its session closed): its file is finished or gone.
template <class Op>
CommandReply ending_take(const CommandCall& call, Op op) {
  // Does not go through with_recorder because the mark must be closed under the same lock as the
  // operation. Were the lock released in between, a new session could open its mark and have it
  // closed here.
  auto data = app_data(call);
  if (!data) return std::unexpected(data.error());
  std::lock_guard lock((*data)->recorder_mutex);
  // The test below asks whether the reply is a value or an error, not what the value is: the JSON
  // null from cancel and close counts as success.
  auto reply = op((*data)->recorder);
  // A stop that failed to finish the file leaves the mark, so the take is recovered at next start.
  if (reply) (*data)->take_marker.close();
  return reply;
}

}  // namespace

// Turns each sample into one JSON number, so the reply grows with the length of the take.
Json recording_result_json(const RecordingResult& result) {
  Json audio = Json::array();
  for (float sample : result.audio_data) audio.push_back(f32_json(sample));
  Json out = Json::object();
  // Moved, since a copy would duplicate the samples of the whole take.
  out["audioData"] = std::move(audio);
  out["sampleRate"] = result.sample_rate;
  out["channels"] = result.channels;
  out["durationSeconds"] = f32_json(result.duration_seconds);
  out["filePath"] = result.file_path ? Json(*result.file_path) : Json(nullptr);
  return out;
}

// The handlers capture nothing and look the state up on each call, so the commands can be
// registered before AppData exists.
void register_recorder_commands(CommandTable& table) {
  table.add("enumerate_recording_devices", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    logger()->debug("Enumerating recording devices");
    return with_recorder(call, [](RecorderState& recorder) -> CommandReply {
      auto names = recorder.enumerate_devices();
      if (!names) return std::unexpected(Json(names.error()));
      return Json(*names);
    });
  });

  table.add("init_recording_session", RunMode::Blocking, &init_recording_session);

  table.add("start_recording", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    logger()->info("Starting recording");
    // The mark needs no change here: it has been open since the session was initialised.
    return with_recorder(call, [](RecorderState& recorder) -> CommandReply {
      if (auto done = recorder.start_recording(); !done) return std::unexpected(Json(done.error()));
      return Json(nullptr);
    });
  });

  table.add("stop_recording", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    logger()->info("Stopping recording");
    return ending_take(call, [](RecorderState& recorder) -> CommandReply {
      auto result = recorder.stop_recording();
      if (!result) return std::unexpected(Json(result.error()));
      // Built while the recorder is still locked, so the next recorder command waits for the
      // conversion too.
      return recording_result_json(*result);
    });
  });

  table.add("cancel_recording", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    logger()->info("Cancelling recording");
    return ending_take(call, [](RecorderState& recorder) -> CommandReply {
      // Reports no failure, so the reply is always a success and the mark is always closed; the
      // same holds for close_recording_session.
      recorder.cancel_recording();
      return Json(nullptr);
    });
  });

  table.add("close_recording_session", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    logger()->info("Closing recording session");
    return ending_take(call, [](RecorderState& recorder) -> CommandReply {
      recorder.close_session();
      return Json(nullptr);
    });
  });

  table.add("get_current_recording_id", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    logger()->debug("Getting current recording ID");
    return with_recorder(call, [](RecorderState& recorder) -> CommandReply {
      auto id = recorder.get_current_recording_id();
      // No current id is a normal answer, null, and not an error.
      return id ? Json(*id) : Json(nullptr);
    });
  });
}

}  // namespace voxquill_lib::recorder
