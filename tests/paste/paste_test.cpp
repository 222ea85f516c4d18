// write_text and simulate_enter_keystroke against real X clients on a private Xvfb with XTEST.
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "desktop_environment.h"
#include "helper_process.h"
#include "invoke.h"
#include "paste/paste.h"
#include "platform/input/clipboard_hand_off.h"

namespace {

using voxquill_lib::dispatch::Json;
using voxquill_test::DesktopEnvironment;
using voxquill_test::HelperProcess;
using voxquill_test::read_clipboard_from_another_client;

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment());

// Runs `fn` on the GTK thread and waits for it.
void on_main(std::function<void()> fn) {
  std::promise<void> done;
  DesktopEnvironment::current()->app().run_on_main([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

class Paste : public ::testing::Test {
 protected:
  Paste() { voxquill_lib::paste::register_paste_commands(table_); }
  // Each test starts from an empty clipboard: what a paste gave back is held by this process,
  // which outlives the test.
  void TearDown() override {
    on_main([] {
      if (platform::input::clipboard_is_ours(gdk_display_get_default()))
        gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    });
  }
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

// A busy application reads the clipboard only when its main loop gets to the keystroke. Whenever
// that is, it must get the transcript, never the user's own text, and the user's text comes back.
TEST_F(Paste, ATargetThatReadsLateGetsTheTranscriptAndTheUsersCopyComesBack) {
  for (int late_ms : {0, 200, 500, 1000}) {
    SCOPED_TRACE(late_ms);
    HelperProcess owner({"own", "the user's password"});
    ASSERT_TRUE(owner.wait_for("READY"));
    HelperProcess field({"late-field", std::to_string(late_ms)});
    ASSERT_TRUE(field.wait_for("READY"));
    EXPECT_EQ(call("write_text", Json{{"text", "the transcript"}}), Json("pasted_and_restored"));
    EXPECT_EQ(field.wait_for("TEXT:"), "the transcript");
    EXPECT_EQ(read_clipboard_from_another_client(), "the user's password");
    TearDown();
  }
}

// With nothing that pastes, the user's text still comes back, after a bound.
TEST_F(Paste, WithNoTargetTheUsersCopyComesBackAfterTheBound) {
  HelperProcess owner({"own", "the user's copy"});
  ASSERT_TRUE(owner.wait_for("READY"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("write_text", Json{{"text", "nobody reads this"}}), Json("pasted_and_restored"));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("write_text with no target answered after %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_EQ(read_clipboard_from_another_client(), "the user's copy");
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

// At exit the clipboard goes to the manager, if one runs; one that never answers must not hold
// the exit up, and GTK's own hand-over at shutdown (gtk_clipboard_store, which waits up to 10 s)
// must find nothing left to do.
TEST_F(Paste, HandingTheClipboardOverAtExitIsBoundedWhateverTheManagerDoes) {
  struct Case {
    std::optional<std::string> manager;  // its argument; nullopt: no manager
    std::optional<std::string> kept;     // what another client reads afterwards
  } cases[] = {
      {"", "left at exit \u00FC"},
      {"silent", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  using Clock = std::chrono::steady_clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manager.value_or("no manager"));
    std::optional<HelperProcess> manager;
    if (c.manager) {
      manager.emplace(c.manager->empty() ? std::vector<std::string>{} : std::vector<std::string>{*c.manager},
                      CLIPBOARD_MANAGER_HELPER_PATH);
      ASSERT_TRUE(manager->wait_for("READY"));
    }
    // As a copy from a page does it: GTK's own text, marked for GTK's store.
    on_main([] { gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "left at exit \u00FC", -1); });
    const auto start = Clock::now();
    on_main([] { platform::input::hand_clipboard_over_at_exit(std::chrono::milliseconds(500)); });
    const auto handed = Clock::now();
    on_main([] { gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); });
    const auto stored = Clock::now();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::printf("%s: hand-over %lld ms, then GTK's store %lld ms\n", c.manager.value_or("no manager").c_str(),
                static_cast<long long>(ms(handed - start)), static_cast<long long>(ms(stored - handed)));
    // Generous bounds, far below GTK's 10 s wait.
    EXPECT_LT(handed - start, std::chrono::seconds(4));
    EXPECT_LT(stored - handed, std::chrono::seconds(2));
    if (c.manager && c.manager->empty()) {
      EXPECT_EQ(manager->wait_for("SAVED:"), c.kept);
    }
    if (c.manager == "silent") {
      EXPECT_TRUE(manager->wait_for("ASKED"));
    }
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
