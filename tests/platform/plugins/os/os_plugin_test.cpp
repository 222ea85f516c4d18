// The OS-information plugin: what the interface reads to decide it is not on macOS.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/os/os_plugin.h"

namespace {

using platform::desktop::Json;
using voxquill_test::call_plugin;

TEST(OsPlugin, ReportsLinux) {
  auto os = platform::plugins::make_os_plugin();
  // The kernel's own answer serves as the expected version, so the test holds on whatever release
  // it runs on.
  struct utsname uts {};
  ::uname(&uts);
  EXPECT_EQ(call_plugin(*os, "platform").value(), "linux");
  EXPECT_EQ(call_plugin(*os, "os_type").value(), "linux");
  EXPECT_EQ(call_plugin(*os, "family").value(), "unix");
  EXPECT_EQ(call_plugin(*os, "version").value(), uts.release);
  EXPECT_EQ(call_plugin(*os, "exe_extension").value(), "");
  // The architecture is compared only on x86_64 machines; elsewhere this check is skipped.
  if (std::string(uts.machine) == "x86_64") EXPECT_EQ(call_plugin(*os, "arch").value(), "x86_64");
}

TEST(OsPlugin, LocaleTags) {
  // The encoding after the dot and the modifier after the at sign are dropped, and the underscore
  // becomes a hyphen. C, POSIX and an empty text name no language and give null.
  const std::pair<const char*, Json> cases[] = {
      {"en_US.UTF-8", "en-US"}, {"de_DE", "de-DE"}, {"sr_RS@latin", "sr-RS"}, {"fr", "fr"},
      {"C", nullptr},           {"POSIX", nullptr}, {"C.UTF-8", nullptr},     {"", nullptr},
  };
  for (const auto& [posix, tag] : cases) EXPECT_EQ(platform::plugins::locale_tag(posix), tag) << posix;
}

}  // namespace
