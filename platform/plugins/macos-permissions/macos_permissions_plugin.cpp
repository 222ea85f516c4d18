/*
 * Answers permission checks and requests with a constant true, building the operation names by
 * pairing each verb with each kind.
 */
#include "platform/plugins/macos-permissions/macos_permissions_plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_macos_permissions_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("macos-permissions");
  for (const char* kind :
       {"accessibility", "camera", "full_disk_access", "input_monitoring", "microphone", "screen_recording"}) {
    for (const char* verb : {"check", "request"}) {
      // Two verbs and six kinds give twelve handlers, for example "check_camera_permission". They
      // capture nothing, so the loop variables need not outlive the loop.
      plugin->handle(std::string(verb) + "_" + kind + "_permission",
                     [](const desktop::PluginCall&, desktop::Reply reply) { reply.resolve(true); });
    }
  }
  return plugin;
}

}  // namespace platform::plugins
