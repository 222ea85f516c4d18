// Launch at login through an XDG autostart entry, in a private XDG_CONFIG_HOME.
#include <cstdlib>

#include <glib.h>
#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/autostart/autostart_plugin.h"
#include "temp_dir.h"

namespace {

using voxquill_test::call_plugin;
using voxquill_test::error_text;
using voxquill_test::read_file;
using voxquill_test::TempDir;
using voxquill_test::write_file;

// Each test gets its own temporary configuration folder, and the plugin is called through its
// named operations. The members, plugin included, are built before SetUp sets XDG_CONFIG_HOME, so
// the tests hold only if the plugin looks the folder up when it is called.
class AutostartPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.str().c_str(), 1); }
  bool enabled() {
    auto answer = call_plugin(*plugin, "is_enabled");
    EXPECT_TRUE(answer) << error_text(answer);
    // An error has already failed the expectation above; the && then keeps it from being
    // dereferenced and the helper answers false.
    return answer && *answer == true;
  }

  TempDir config{"voxquill-autostart"};
  // Built from config, so it has to stay declared after it.
  std::filesystem::path entry = config / "autostart/com.voxquill.app.desktop";
  std::unique_ptr<platform::desktop::Plugin> plugin =
      platform::plugins::make_autostart_plugin({"com.voxquill.app", "VoxQuill", "/opt/Vox Quill/bin/voxquill"});
};

TEST_F(AutostartPluginTest, EnableWritesAnEntryThatStartsTheProgram) {
  EXPECT_FALSE(enabled());
  ASSERT_TRUE(call_plugin(*plugin, "enable")) << "the autostart folder is created on the way";
  EXPECT_TRUE(enabled());
  // What a desktop session reads back.
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
  // GLib has already undone the key file's own escapes here, so this is the Exec value itself. The
  // quotes are needed because the path holds a space.
  EXPECT_STREQ(exec, "\"/opt/Vox Quill/bin/voxquill\"");
  EXPECT_STREQ(type, "Application");
  g_free(exec);
  g_free(type);
  g_key_file_free(file);

  ASSERT_TRUE(call_plugin(*plugin, "disable"));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(enabled());
  EXPECT_TRUE(call_plugin(*plugin, "disable")) << "disabling twice is fine";
}

TEST_F(AutostartPluginTest, AnEntrySwitchedOffElsewhereCountsAsDisabledUntilEnabledAgain) {
  std::filesystem::create_directories(entry.parent_path());
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    write_file(entry, std::string("[Desktop Entry]\nType=Application\nExec=voxquill\n") + off + "\n");
    EXPECT_FALSE(enabled()) << off;
  }
  // The file from the last loop pass is still there, so enable has to undo its off switch, not
  // merely find a file present.
  ASSERT_TRUE(call_plugin(*plugin, "enable"));
  EXPECT_TRUE(enabled());
  write_file(entry, "not a desktop entry");
  EXPECT_FALSE(call_plugin(*plugin, "is_enabled")) << "an unreadable entry is an error, not a silent false";
}

TEST(DesktopExecValue, QuotesWhatTheFormatReserves) {
  // A space only brings the surrounding quotes; $, a backtick and a backslash also get a backslash
  // in front; % is doubled and needs no quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/voxquill", "/usr/bin/voxquill"},       {"/opt/a b/voxquill", "\"/opt/a b/voxquill\""},
      {"/opt/$HOME`x`/v", "\"/opt/\\$HOME\\`x\\`/v\""}, {"/opt/100%/v", "/opt/100%%/v"},
      {"/opt/back\\slash", "\"/opt/back\\\\slash\""},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(platform::plugins::desktop_exec_value(program), exec) << program;
}

}  // namespace
