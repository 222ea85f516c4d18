#pragma once
// Ending a recorder that an earlier run of the program started and left running (the interface
// keeps its process id and output file across restarts). Such a process is no child of ours, so
// the child registry cannot vouch for it; it is signalled only when it still is that recorder:
// an ffmpeg whose command line ends with the recording's output file, a file directly inside
// our recordings folder. Any other process under that id is left alone.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace voxquill_lib::process {

// Sends `signal` to `pid` when it is such a recorder writing `output_path`. The error says why
// nothing was sent.
std::expected<void, std::string> end_orphaned_recorder(pid_t pid, const std::filesystem::path& output_path,
                                                       const std::filesystem::path& recordings_folder, int signal);

}  // namespace voxquill_lib::process
