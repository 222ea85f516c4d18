/*
 * Loops around write and read until the whole transfer is done, retrying calls that a signal
 * interrupted and handing back any other errno.
 */
#include "platform/system/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform::system {

std::expected<void, int> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // Drops what was accepted: after 4 of 10 bytes, the next write starts at the fifth.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, int> read_all(int fd) {
  std::string data;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return data;
    } else if (errno != EINTR) {
      // What was read before the failure is discarded with `data`.
      return std::unexpected(errno);
    }
  }
}

}  // namespace platform::system
