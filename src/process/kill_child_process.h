#pragma once
// `kill_child_process`: ends at once (SIGKILL) a process that spawn_command started and that is
// still running, for a recorder child that did not stop on send_sigint. The page's shell kill
// stays refused: this command reaches our own children only, any other id is refused.
//
// With `outputPath` it also ends the ffmpeg recorder that an earlier run of the program left
// behind, when that process still is it (orphaned_recorder.h); nothing else is signalled.
#include <cstdint>
#include <filesystem>

#include "dispatch/command_table.h"

namespace voxquill_lib::process {

// Null on success; otherwise the reason, e.g. "Failed to send SIGKILL to process 42: EPERM: …
// (not a process started by this application)".
dispatch::CommandReply kill_child_process(std::uint32_t pid);

// As above, or, for a process that is not our child, the orphaned ffmpeg recorder writing
// `output_path` inside `recordings_folder`.
dispatch::CommandReply kill_child_process(std::uint32_t pid, const std::filesystem::path& output_path,
                                          const std::filesystem::path& recordings_folder);

// `recordings_folder`: where the interface's recorders write by default.
void register_kill_child_command(dispatch::CommandTable& table, std::filesystem::path recordings_folder);

}  // namespace voxquill_lib::process
