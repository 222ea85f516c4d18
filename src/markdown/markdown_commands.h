#pragma once
// `count_markdown_files`, `read_markdown_files`, `write_markdown_files` and
// `delete_files_in_directory`; their work runs on the blocking pool.
#include <expected>
#include <vector>

#include "dispatch/command_table.h"
#include "markdown/markdown_files.h"

namespace voxquill_lib::markdown {

// The `files` argument: objects {filename, content} (other keys ignored) or two-string arrays
// [filename, content]; anything else makes the whole argument invalid. The error is the reason.
std::expected<std::vector<MarkdownFile>, std::string> decode_markdown_files(const dispatch::Json& value);

void register_markdown_commands(dispatch::CommandTable& table);

}  // namespace voxquill_lib::markdown
