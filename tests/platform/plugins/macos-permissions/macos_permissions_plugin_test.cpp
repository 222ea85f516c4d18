// The macOS permission plugin on a system without those prompts.
#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/macos-permissions/macos_permissions_plugin.h"

namespace {

using voxquill_test::call_plugin;

// Two verbs and six kinds make twelve operation names, such as check_camera_permission. An error
// turns into the text "refused", which never equals true, so it fails with the operation's name
// instead of throwing.
TEST(MacosPermissionsPlugin, EveryCheckAndRequestIsGranted) {
  auto plugin = platform::plugins::make_macos_permissions_plugin();
  for (const char* kind :
       {"accessibility", "camera", "full_disk_access", "input_monitoring", "microphone", "screen_recording"}) {
    for (const char* verb : {"check", "request"}) {
      std::string op = std::string(verb) + "_" + kind + "_permission";
      EXPECT_EQ(call_plugin(*plugin, op).value_or("refused"), true) << op;
    }
  }
}

}  // namespace
