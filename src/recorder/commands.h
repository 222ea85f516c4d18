#pragma once
// The recorder's application commands and the shared state they lock.
//
// AppData is registered as managed state at start-up; every recorder command locks its mutex for
// the whole operation, so recorder operations run strictly one after another. The bodies block
// (they wait for the audio worker), so they run on the blocking pool.
#include <mutex>

#include "dispatch/command_table.h"
#include "recorder/recorder.h"
#include "recorder/recording_result.h"
#include "recorder/take_marker.h"

namespace voxquill_lib::recorder {

struct AppData {
  AppData() = default;
  explicit AppData(RecorderState::HostFactory host) : recorder(std::move(host)) {}

  std::mutex recorder_mutex;  // held for each whole recorder command
  RecorderState recorder;     // dropping it closes any open session
  TakeMarker take_marker;     // the mark of the take whose session is open
};

// The wire form of a stop result: keys in the order audioData, sampleRate, channels,
// durationSeconds, filePath; 32-bit floats printed in their shortest form.
dispatch::Json recording_result_json(const RecordingResult& result);

// enumerate_recording_devices, init_recording_session, start_recording, stop_recording,
// cancel_recording, close_recording_session, get_current_recording_id.
void register_recorder_commands(dispatch::CommandTable& table);

}  // namespace voxquill_lib::recorder
