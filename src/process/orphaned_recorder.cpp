#include "process/orphaned_recorder.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "platform/system/unique_fd.h"

// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace voxquill_lib::process {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> command_line_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < raw.size()) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    words.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The absolute, link-free form of `path`; a relative one is taken from `base`.
fs::path resolved(const fs::path& path, const fs::path& base) {
  std::error_code ec;
  auto full = fs::weakly_canonical(path.is_absolute() ? path : base / path, ec);
  return ec ? fs::path() : full;
}

}  // namespace

std::expected<void, std::string> end_orphaned_recorder(pid_t pid, const fs::path& output_path,
                                                       const fs::path& recordings_folder, int signal) {
  if (pid <= 0) return std::unexpected(fmt::format("Invalid process id {}", pid));

  // A pidfd first: whatever is read below belongs to the process it names, or the process is
  // gone and the signal fails, never landing on a later process that took over the id.
  platform::system::UniqueFd process(::pidfd_open(pid, 0));
  if (!process) return std::unexpected(fmt::format("No process {} to end", pid));

  std::error_code ec;
  const fs::path folder = fs::canonical(recordings_folder, ec);
  if (ec) return std::unexpected("The recordings folder does not exist");
  const fs::path output = resolved(output_path, folder);
  if (output.empty() || output.parent_path() != folder)
    return std::unexpected("The recording's file is not in the recordings folder");

  auto words = command_line_of(pid);
  if (words.empty() || fs::path(words.front()).filename() != "ffmpeg")
    return std::unexpected(fmt::format("Process {} is not an ffmpeg recorder", pid));
  const fs::path cwd = fs::read_symlink(fmt::format("/proc/{}/cwd", pid), ec);
  if (ec || resolved(words.back(), cwd) != output)
    return std::unexpected(fmt::format("Process {} does not record {}", pid, output_path.string()));

  // The id still names the process that was read; if it ended meanwhile there is nothing to do.
  pollfd gone{process.get(), POLLIN, 0};
  if (::poll(&gone, 1, 0) > 0) return std::unexpected(fmt::format("No process {} to end", pid));
  if (::pidfd_send_signal(process.get(), signal, nullptr, 0) != 0)
    return std::unexpected(fmt::format("Process {} could not be signalled: {}", pid, strerrordesc_np(errno)));
  return {};
}

}  // namespace voxquill_lib::process
