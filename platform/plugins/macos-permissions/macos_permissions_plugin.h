#pragma once
// "macos-permissions": the privacy permissions that macOS asks the user for. This system has no
// such prompts (input and audio access follow the user's session), so every check and every
// request answers true, as the interface's permission service does on any system but macOS.
//   check_<kind>_permission, request_<kind>_permission → true, for the kinds accessibility,
//   camera, full_disk_access, input_monitoring, microphone, screen_recording
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_macos_permissions_plugin();

}  // namespace platform::plugins
