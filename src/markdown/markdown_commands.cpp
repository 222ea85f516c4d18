/*
 * Binds four markdown file operations to command names. Each handler unpacks its JSON arguments,
 * calls the matching file function and turns the outcome into a reply. Argument errors are
 * returned as the parser built them, while an operation's error text is first wrapped in a JSON
 * string. The first failing step ends the handler, so nothing touches the disk until the arguments
 * have been decoded.
 */
#include "markdown/markdown_commands.h"

#include <fmt/format.h>

#include "platform/desktop/ipc/command_args.h"

namespace voxquill_lib::markdown {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::RunMode;

std::expected<std::vector<MarkdownFile>, std::string> decode_markdown_files(const Json& value) {
  if (!value.is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
  std::vector<MarkdownFile> files;
  files.reserve(value.size());
  // The index goes into the error text: for
  // [{"filename":"a.md","content":"x"},{"filename":"b.md"}] the first item decodes and the second
  // gives "item 1: missing field `content`". Files decoded before the bad item are dropped with
  // the result.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& item = value[i];
    if (item.is_object()) {
      auto name = item.find("filename");
      auto content = item.find("content");
      // Both lookups must be tested against end() before the type check below dereferences them.
      if (name == item.end()) return std::unexpected(fmt::format("item {}: missing field `filename`", i));
      if (content == item.end()) return std::unexpected(fmt::format("item {}: missing field `content`", i));
      if (!name->is_string() || !content->is_string())
        return std::unexpected(fmt::format("item {}: invalid type, expected a string", i));
      files.push_back({name->get<std::string>(), content->get<std::string>()});
    } else if (item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string()) {
      files.push_back({item[0].get<std::string>(), item[1].get<std::string>()});
    } else {
      return std::unexpected(fmt::format("item {}: invalid type, expected struct MarkdownFile", i));
    }
  }
  return files;
}

void register_markdown_commands(CommandTable& table) {
  table.add("count_markdown_files", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    // Counting and reading take the key "directoryPath", whereas writing and deleting take
    // "directory"; callers depend on both spellings.
    auto directory = CommandArgs(call.command, call.args).string("directoryPath");
    if (!directory) return std::unexpected(directory.error());
    auto count = count_markdown_files(*directory);
    if (!count) return std::unexpected(Json(count.error()));
    return Json(*count);
  });
  table.add("read_markdown_files", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    auto directory = CommandArgs(call.command, call.args).string("directoryPath");
    if (!directory) return std::unexpected(directory.error());
    auto contents = read_markdown_files(*directory);
    if (!contents) return std::unexpected(Json(contents.error()));
    return Json(std::move(*contents));
  });
  table.add("write_markdown_files", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    CommandArgs args(call.command, call.args);
    auto directory = args.string("directory");
    if (!directory) return std::unexpected(directory.error());
    auto raw = args.value("files");
    if (!raw) return std::unexpected(raw.error());
    auto files = decode_markdown_files(*raw);
    // The decoder knows only the reason, so args.error ties it to the "files" argument.
    if (!files) return std::unexpected(args.error("files", files.error()));
    auto written = write_markdown_files(*directory, *files);
    if (!written) return std::unexpected(Json(written.error()));
    return Json(nullptr);
  });
  table.add("delete_files_in_directory", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    CommandArgs args(call.command, call.args);
    auto directory = args.string("directory");
    if (!directory) return std::unexpected(directory.error());
    auto names = args.strings("filenames");
    if (!names) return std::unexpected(names.error());
    auto removed = delete_files_in_directory(*directory, *names);
    if (!removed) return std::unexpected(Json(removed.error()));
    return Json(*removed);
  });
}

}  // namespace voxquill_lib::markdown
