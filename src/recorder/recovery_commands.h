#pragma once
// recover_interrupted_recordings: the takes of a folder that an earlier run left cut short, with
// their files repaired, for the interface to turn into recordings.
#include "dispatch/command_table.h"

namespace voxquill_lib::recorder {

// Argument `folder`; answers a list of {recordingId, filePath, recordedAt (ISO 8601 UTC with
// milliseconds), durationSeconds}. Locks the recorder, so the take being recorded is never among them.
void register_recovery_commands(dispatch::CommandTable& table);

}  // namespace voxquill_lib::recorder
