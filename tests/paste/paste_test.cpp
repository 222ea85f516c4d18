// write_text and simulate_enter_keystroke against real X clients on a private Xvfb with XTEST.
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "desktop_environment.h"
#include "helper_process.h"
#include "invoke.h"
#include "paste/paste.h"

namespace {

using voxquill_lib::dispatch::Json;
using voxquill_test::DesktopEnvironment;
using voxquill_test::HelperProcess;
using voxquill_test::read_clipboard_from_another_client;

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment());

class Paste : public ::testing::Test {
 protected:
  Paste() { voxquill_lib::paste::register_paste_commands(table_); }
  voxquill_lib::dispatch::CommandReply call(const std::string& name, Json args) {
    return voxquill_test::invoke(table_, name, std::move(args), &DesktopEnvironment::current()->app());
  }
  voxquill_lib::dispatch::CommandTable table_;
};

TEST_F(Paste, TextReachesTheFocusedFieldAndTheOriginalClipboardComesBack) {
  HelperProcess owner({"own", "the user's own copy \u00FC"});
  ASSERT_TRUE(owner.wait_for("READY"));
  HelperProcess field({"field"});
  ASSERT_TRUE(field.wait_for("READY"));

  const std::string text = "h\u00E9llo w\u00F6rld \u2713 \u65E5\u672C";
  EXPECT_EQ(call("write_text", Json{{"text", text}}), Json("pasted_and_restored"));
  EXPECT_EQ(field.wait_for("TEXT:"), text);
  EXPECT_EQ(read_clipboard_from_another_client(), "the user's own copy \u00FC");
}

TEST_F(Paste, AnEmptyClipboardKeepsTheTranscript) {
  HelperProcess field({"field"});
  ASSERT_TRUE(field.wait_for("READY"));
  EXPECT_EQ(call("write_text", Json{{"text", "transcript"}}), Json("pasted_no_original"));
  EXPECT_EQ(field.wait_for("TEXT:"), "transcript");
  EXPECT_EQ(read_clipboard_from_another_client(), "transcript");
}

TEST_F(Paste, SomethingCopiedDuringThePasteIsKept) {
  HelperProcess owner({"own", "original"});
  ASSERT_TRUE(owner.wait_for("READY"));
  HelperProcess field({"field", "copied by the target"});
  ASSERT_TRUE(field.wait_for("READY"));
  EXPECT_EQ(call("write_text", Json{{"text", "transcript"}}), Json("pasted_clipboard_changed"));
  EXPECT_TRUE(field.wait_for("COPIED"));
  EXPECT_EQ(read_clipboard_from_another_client(), "copied by the target");
}

TEST_F(Paste, OverlappingCallsRunOneAfterTheOtherAndTheUsersCopySurvives) {
  HelperProcess owner({"own", "original"});
  ASSERT_TRUE(owner.wait_for("READY"));
  HelperProcess field({"field"});
  ASSERT_TRUE(field.wait_for("READY"));
  auto first = std::async(std::launch::async, [&] { return call("write_text", Json{{"text", "one"}}); });
  auto second = std::async(std::launch::async, [&] { return call("write_text", Json{{"text", "two"}}); });
  EXPECT_EQ(first.get(), Json("pasted_and_restored"));
  EXPECT_EQ(second.get(), Json("pasted_and_restored"));
  auto seen = field.wait_for("TEXT:");
  while (seen && seen->size() < 6) seen = field.wait_for("TEXT:");
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(*seen == "onetwo" || *seen == "twoone") << *seen;
  EXPECT_EQ(read_clipboard_from_another_client(), "original");
}

// The clipboard's text lives in the process that owns it. What the paste leaves there (the
// user's text given back, or the transcript when there was nothing to give back) is handed to the
// clipboard manager at once, so it outlives us however we end, kill -9 included.
TEST_F(Paste, WhatThePasteLeavesIsHandedToTheClipboardManager) {
  struct Case {
    std::optional<std::string> before;
    std::string status;
    std::string kept;
  } cases[] = {
      {"the user's own copy \u00FC", "pasted_and_restored", "the user's own copy \u00FC"},
      {std::nullopt, "pasted_no_original", "transcript"},
  };
  for (const auto& c : cases) {
    HelperProcess manager({}, CLIPBOARD_MANAGER_HELPER_PATH);
    ASSERT_TRUE(manager.wait_for("READY"));
    std::optional<HelperProcess> owner;
    if (c.before) {
      owner.emplace(std::vector<std::string>{"own", *c.before});
      ASSERT_TRUE(owner->wait_for("READY"));
    }
    HelperProcess field({"field"});
    ASSERT_TRUE(field.wait_for("READY"));
    EXPECT_EQ(call("write_text", Json{{"text", "transcript"}}), Json(c.status));
    EXPECT_EQ(manager.wait_for("SAVED:"), c.kept);
    EXPECT_EQ(read_clipboard_from_another_client(), c.kept);
  }
}

TEST_F(Paste, EnterActivatesTheFocusedField) {
  HelperProcess field({"field"});
  ASSERT_TRUE(field.wait_for("READY"));
  EXPECT_EQ(call("write_text", Json{{"text", "send this"}}), Json("pasted_no_original"));
  EXPECT_EQ(call("simulate_enter_keystroke", Json::object()), Json(nullptr));
  EXPECT_EQ(field.wait_for("ACTIVATE:"), "send this");
}

TEST_F(Paste, MissingTextIsAnArgumentError) {
  EXPECT_EQ(call("write_text", Json::object()),
            std::unexpected(
                Json("invalid args `text` for command `write_text`: command write_text missing required key text")));
}

}  // namespace
