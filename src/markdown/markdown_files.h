#pragma once
// Plain file operations on one directory of markdown notes. A markdown file is a regular file
// (links followed) whose name ends in ".md" after its last dot, compared byte for byte; a name
// whose only dot is its first character has no extension.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace voxquill_lib::markdown {

struct MarkdownFile {
  std::string filename;
  std::string content;
};

// Markdown files directly in `directory`; 0 when it does not exist.
std::expected<std::uint64_t, std::string> count_markdown_files(const std::string& directory);

// Their contents in listing order; files that cannot be read or are not UTF-8 are left out.
std::expected<std::vector<std::string>, std::string> read_markdown_files(const std::string& directory);

// Writes each file atomically (temporary file in the same directory, flushed, renamed over the
// target, directory flushed), in order, stopping at the first failure. Every name is checked
// before anything on disk changes.
std::expected<void, std::string> write_markdown_files(const std::string& directory,
                                                      const std::vector<MarkdownFile>& files);

// Removes the named regular files (a link itself, never its target); answers how many went.
std::expected<std::uint32_t, std::string> delete_files_in_directory(const std::string& directory,
                                                                    const std::vector<std::string>& filenames);

}  // namespace voxquill_lib::markdown
