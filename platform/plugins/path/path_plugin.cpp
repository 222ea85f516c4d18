/*
 * Works on POSIX path texts and looks up base directories for the pages. Each operation is a
 * function from CommandArgs to a Result, which handle_pure wraps into a plugin handler. join and
 * resolve first build one text and then pass it to normalize, while basename, dirname and extname
 * share split_last.
 */
#include "platform/plugins/path/path_plugin.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logging/clip.h"
#include "logging/try.h"
#include "platform/system/blocking_call.h"

namespace platform::plugins {
namespace {

using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using system::Result;

// Splits at "/" and keeps a stack of names: "." and empty parts are skipped, and ".." removes the
// name before it. "a/./b//../c/" leaves a and c and gives "a/c". As this goes by text alone, a
// symbolic link before ".." is not followed.
std::string normalize(const std::string& path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The last part ends at size(), which moves start to size() + 1 and stops the loop; an empty
  // path makes one pass with an empty part.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." must not be removed by the next one, so "../../a" stays as it is.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // a relative path may climb above its start; "/" cannot
      }
      continue;
    }
    parts.push_back(part);
  }
  // With no names left, an absolute path gives "/" and a relative one ".".
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

// The last name of `path` and what stands before it, ignoring trailing "/"; none for "/", ""
// and a path ending in "..".
struct Split {
  std::string parent;
  std::string name;
};
// "/a/b/" gives parent "/a" and name "b", "/a" gives parent "/", and a bare "a" gives parent ".".
// A last name of "." is refused as well. Callers must handle the empty result before using the
// fields.
std::optional<Split> split_last(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || trimmed == "/") return std::nullopt;
  std::size_t slash = trimmed.rfind('/');
  Split split;
  split.name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (split.name == ".." || split.name == ".") return std::nullopt;
  if (slash == std::string::npos) {
    split.parent = ".";
  } else {
    // Repeated slashes before the name are dropped from the parent, so "a//b" gives "a".
    split.parent = trimmed.substr(0, slash);
    while (split.parent.size() > 1 && split.parent.back() == '/') split.parent.pop_back();
    if (split.parent.empty()) split.parent = "/";
  }
  return split;
}

Result<Json> basename(const CommandArgs& args) {
  auto path = TRY(args.string("path"));
  auto ext = TRY(args.optional_string("ext"));
  auto split = split_last(path);
  if (!split) return std::unexpected("cannot get the base name of " + logging::clip(path));
  // The name must be longer than the suffix, so that something remains: "report.txt" with ".txt"
  // gives "report", but ".txt" with ".txt" stays whole.
  if (ext && !ext->empty() && split->name.size() > ext->size() && split->name.ends_with(*ext))
    split->name.resize(split->name.size() - ext->size());
  return split->name;
}

Result<Json> dirname(const CommandArgs& args) {
  auto path = TRY(args.string("path"));
  auto split = split_last(path);
  if (!split) return std::unexpected("cannot get the parent folder of " + logging::clip(path));
  return split->parent;
}

Result<Json> extname(const CommandArgs& args) {
  auto path = TRY(args.string("path"));
  auto split = split_last(path);
  // A path without a last name is treated as having no dot, so the test below stops before it
  // reads split. A name ending in a dot, such as "a.", is rejected too.
  std::size_t dot = split ? split->name.rfind('.') : std::string::npos;
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == split->name.size())
    return std::unexpected("cannot get the extension of " + logging::clip(path));
  return split->name.substr(dot + 1);
}

// Empty parts are skipped, so they cannot turn a relative result into an absolute one: "" and "a"
// give "a", not "/a". "/a" and "/b" become "/a//b", which normalize reduces to "/a/b". No usable
// parts give ".".
Result<Json> join(const CommandArgs& args) {
  auto parts = TRY(args.strings("paths"));
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    joined += joined.empty() ? part : "/" + part;
  }
  return normalize(joined);
}

Result<Json> resolve(const CommandArgs& args) {
  auto parts = TRY(args.strings("paths"));
  std::string resolved;
  // Goes from the last part backwards and stops once the text is absolute: for "/a", "/b", "c" it
  // builds "c", then "/b/c", and never looks at "/a".
  for (auto it = parts.rbegin(); it != parts.rend() && (resolved.empty() || resolved.front() != '/'); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
  }
  // No part was absolute, so the current folder goes in front. With no usable parts this leaves a
  // trailing "/", which normalize removes.
  if (resolved.empty() || resolved.front() != '/') {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::unexpected("cannot read the current folder: " + ec.message());
    resolved = cwd.string() + "/" + resolved;
  }
  return normalize(resolved);
}

// Moves the body into the handler, which keeps it for later calls, and builds the CommandArgs with
// the operation name for each call. An error in the body's Result becomes the error of the reply.
void handle_pure(desktop::Plugin& plugin, const char* operation, std::function<Result<Json>(const CommandArgs&)> body) {
  plugin.handle(operation, [body = std::move(body)](const PluginCall& call) -> desktop::ReplyValue {
    return body(CommandArgs(call.operation, call.args));
  });
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_path_plugin(system::AppDirectories directories) {
  auto plugin = std::make_unique<desktop::Plugin>("path");
  handle_pure(*plugin, "resolve_directory",
              [directories = std::move(directories)](const CommandArgs& args) -> Result<Json> {
                auto directory = TRY(args.i64("directory"));
                auto path = TRY(args.optional_string("path"));
                // A missing path is passed as an empty string.
                auto folder = TRY(system::path_in_base_directory(directory, path.value_or(""), directories));
                return folder.string();
              });
  handle_pure(*plugin, "join", join);
  handle_pure(*plugin, "resolve", resolve);
  handle_pure(*plugin, "normalize",
              [](const CommandArgs& args) -> Result<Json> { return normalize(TRY(args.string("path"))); });
  handle_pure(*plugin, "basename", basename);
  handle_pure(*plugin, "dirname", dirname);
  handle_pure(*plugin, "extname", extname);
  handle_pure(*plugin, "is_absolute", [](const CommandArgs& args) -> Result<Json> {
    auto path = TRY(args.string("path"));
    return !path.empty() && path.front() == '/';
  });
  return plugin;
}

}  // namespace platform::plugins
