#pragma once
// Writing a whole file so that readers see the old content or the new, never a part: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the temporary file is
// renamed over the target (then the folder is flushed so the rename survives a crash).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform::system {

struct AtomicWriteOptions {
  bool create = true;            // false: the file must already exist
  bool create_new = false;       // true: the file must not exist yet (checked atomically)
  std::optional<unsigned> mode;  // permissions of a new file; an existing file keeps its own
};

// Writes `bytes` to `file`. A symbolic link at `file` is followed, so the link stays and its
// target gets the content. The error names the path and the system's reason.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file,
                                                       std::span<const std::uint8_t> bytes,
                                                       const AtomicWriteOptions& options = {});

// Appends `bytes` to `file` (created when missing and `create`), flushed to disk.
std::expected<void, std::string> append_to_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                                                bool create, std::optional<unsigned> mode);

// "<what> <path>: <reason of errno>".
std::string os_error(const char* what, const std::filesystem::path& path, int error);

}  // namespace platform::system
