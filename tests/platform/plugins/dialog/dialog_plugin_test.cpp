// The dialog plugin's scripted answers (what the end-to-end tests use) and its argument checks.
#include <gtest/gtest.h>

#include "../plugin_call.h"
#include "platform/plugins/dialog/dialog_plugin.h"
#include "temp_dir.h"

namespace {

using platform::desktop::Json;
using voxquill_test::call_plugin;
using voxquill_test::error_text;
using voxquill_test::read_file;
using voxquill_test::TempDir;
using voxquill_test::write_file;

// Given a replies file, the plugin answers open and save from it and appends one JSON line for
// each call to the same path with .calls added.
TEST(DialogPlugin, ScriptedAnswersAndTheCallsTheyRecord) {
  TempDir dir{"voxquill-dialog"};
  auto replies = dir / "replies.json";
  write_file(replies, R"({"open": ["/a.wav", "/b.wav"], "save": "/out/rec.mp3"})");
  auto plugin = platform::plugins::make_dialog_plugin(replies);
  // The extra pair of braces makes filters a list holding one object, rather than the object
  // itself.
  Json save_options = {{"filters", {{{"name", "corvane_recording_x"}, {"extensions", {"mp3"}}}}}};
  EXPECT_EQ(call_plugin(*plugin, "save", {{"options", save_options}}).value(), "/out/rec.mp3");
  EXPECT_EQ(call_plugin(*plugin, "open", {{"options", {{"multiple", true}}}}).value(), Json({"/a.wav", "/b.wav"}));
  // The same plugin gives the new answers below, so the file has to be read again at each call and
  // not once at construction.
  write_file(replies, R"({"save": null})");
  EXPECT_EQ(call_plugin(*plugin, "save").value(), nullptr) << "a cancelled dialog";
  // The file has no open key now; a missing answer counts as cancelled, just like an explicit
  // null.
  EXPECT_EQ(call_plugin(*plugin, "open").value(), nullptr);
  // The log survives the rewritten replies and keeps the order of the calls. Options are logged as
  // they were passed, and a call without options is logged with an empty map.
  EXPECT_EQ(read_file(dir / "replies.json.calls"), Json({{"operation", "save"}, {"options", save_options}}).dump() +
                                                       "\n" +
                                                       R"({"operation":"open","options":{"multiple":true}})"
                                                       "\n"
                                                       R"({"operation":"save","options":{}})"
                                                       "\n"
                                                       R"({"operation":"open","options":{}})"
                                                       "\n");
}

// Only folders chosen in a folder chooser count as picked by the user; files and saves do not.
TEST(DialogPlugin, TellsOfTheFoldersTheUserPicked) {
  TempDir dir{"voxquill-dialog"};
  auto replies = dir / "replies.json";
  std::vector<std::string> picked;
  // The callback only collects paths, so the final comparison checks which folders were told of,
  // how often and in what order.
  auto plugin = platform::plugins::make_dialog_plugin(
      replies, [&](const std::filesystem::path& folder) { picked.push_back(folder.string()); });
  write_file(replies, R"({"open": "/home/me/Takes", "save": "/home/me/out.wav"})");
  EXPECT_EQ(call_plugin(*plugin, "open", {{"options", {{"directory", true}}}}).value(), "/home/me/Takes");
  // The scripted answer is the same path as before; without the directory option it is not
  // reported.
  EXPECT_TRUE(call_plugin(*plugin, "open").has_value());  // a file
  // The directory option has no such effect on a save.
  EXPECT_TRUE(call_plugin(*plugin, "save", {{"options", {{"directory", true}}}}).has_value());
  write_file(replies, R"({"open": ["/a", "/b"]})");
  EXPECT_TRUE(call_plugin(*plugin, "open", {{"options", {{"directory", true}, {"multiple", true}}}}).has_value());
  write_file(replies, R"({"open": null})");
  EXPECT_TRUE(call_plugin(*plugin, "open", {{"options", {{"directory", true}}}}).has_value());  // cancelled
  // The first call adds one path and the multiple choice adds two, one callback for each folder.
  // The file, the save and the cancelled chooser add nothing.
  EXPECT_EQ(picked, (std::vector<std::string>{"/home/me/Takes", "/a", "/b"}));
}

TEST(DialogPlugin, RejectsMalformedOptionsBeforeShowingAnything) {
  // No replies file means no scripted answer, so each case below has to be stopped by the argument
  // checks themselves.
  auto plugin = platform::plugins::make_dialog_plugin(std::nullopt);
  // The message names the innermost key that is wrong: a filter without extensions is reported as
  // `extensions`, while filters given as text is reported as `filters`.
  const std::pair<Json, const char*> cases[] = {
      {{{"options", "x"}}, R"(invalid args `options` for command `open`: invalid type: string "x", expected a map)"},
      {{{"options", {{"filters", {{{"name", "A"}}}}}}},
       "invalid args `extensions` for command `open`: command open missing required key extensions"},
      {{{"options", {{"filters", {{{"name", "A"}, {"extensions", {1}}}}}}}},
       "invalid args `extensions` for command `open`: invalid type: integer `1`, expected a string"},
      {{{"options", {{"filters", "A"}}}},
       R"(invalid args `filters` for command `open`: invalid type: string "A", expected a sequence)"},
      {{{"options", {{"directory", "yes"}}}},
       R"(invalid args `directory` for command `open`: invalid type: string "yes", expected a boolean)"},
  };
  for (const auto& [args, reason] : cases)
    EXPECT_EQ(error_text(call_plugin(*plugin, "open", args)), reason) << args.dump();
  // An operation the plugin does not offer still gets an answer, an error naming both plugin and
  // operation.
  EXPECT_EQ(error_text(call_plugin(*plugin, "ask")), "dialog.ask is not available on this platform");
}

}  // namespace
