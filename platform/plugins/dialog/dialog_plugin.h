#pragma once
// "dialog": the system's file and folder choosers (GtkFileChooserNative, which goes through the
// desktop portal where there is one), shown for the calling window, on the main thread.
//   open {options?: {title?, filters?: [{name, extensions: ["wav", ...]}], multiple?, directory?,
//                    defaultPath?}} → null when cancelled; the chosen path, or a list of paths
//                                     with `multiple`
//   save {options?: {title?, filters?, defaultPath?}} → null when cancelled, else the path
//                                     (overwriting an existing file is confirmed in the dialog)
// ask, confirm and message answer "not available on this platform".
// Each folder the user chooses in an `open` with `directory` is told to `folder_picked` before the
// page has the answer (the local-file scheme serves only folders the user chose).
//
// Tests script the answers instead of showing a dialog: given a reply file, each call answers
// the value under the operation's name in that JSON file ({"open": ..., "save": ...}, absent
// means null) and appends {"operation", "options"} as one JSON line to "<reply file>.calls".
// While the file does not exist the real dialog shows. The program passes a reply file only
// when it runs under automation.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

using FolderPicked = std::function<void(const std::filesystem::path&)>;

std::unique_ptr<desktop::Plugin> make_dialog_plugin(std::optional<std::filesystem::path> scripted_replies,
                                                    FolderPicked folder_picked = {});

}  // namespace platform::plugins
