#pragma once
// Whole transfers on a file descriptor: a short write or a read cut by a signal goes on where it
// stopped, so callers see either all of it or the errno that ended it.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace platform::system {

// Writes every byte; the error is the errno of the write that failed.
std::expected<void, int> write_all(int fd, std::span<const std::byte> bytes);

// Reads to end of file; the error is the errno of the read that failed.
std::expected<std::string, int> read_all(int fd);

}  // namespace platform::system
