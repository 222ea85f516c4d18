// Without the XTEST extension nothing can be typed: the commands fail and the transcript is
// left on the clipboard for the user to paste by hand.
#include <gtest/gtest.h>

#include "desktop_environment.h"
#include "helper_process.h"
#include "invoke.h"
#include "paste/paste.h"

namespace {

using voxquill_lib::dispatch::Json;
using voxquill_test::DesktopEnvironment;
using voxquill_test::HelperProcess;

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment({"-extension", "XTEST"}));

TEST(PasteWithoutXtest, CommandsFailAndTheTranscriptStaysOnTheClipboard) {
  voxquill_lib::dispatch::CommandTable table;
  voxquill_lib::paste::register_paste_commands(table);
  auto* app = &DesktopEnvironment::current()->app();
  HelperProcess owner({"own", "original"});
  ASSERT_TRUE(owner.wait_for("READY"));

  auto pasted = voxquill_test::invoke(table, "write_text", Json{{"text", "transcript"}}, app);
  ASSERT_FALSE(pasted.has_value());
  EXPECT_NE(pasted.error().get<std::string>().find("XTEST"), std::string::npos) << pasted.error();
  EXPECT_EQ(voxquill_test::read_clipboard_from_another_client(), "transcript");

  auto enter = voxquill_test::invoke(table, "simulate_enter_keystroke", Json::object(), app);
  ASSERT_FALSE(enter.has_value());
  EXPECT_NE(enter.error().get<std::string>().find("XTEST"), std::string::npos) << enter.error();
}

}  // namespace
