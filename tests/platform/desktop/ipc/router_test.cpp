// The path of a page call after the bridge: reading it, permissions, plugins, the application's
// commands, and the one "not found" answer.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/clip.h"
#include "logging/try.h"
#include "platform/desktop/ipc/command_args.h"
#include "platform/desktop/ipc/page_call.h"
#include "platform/desktop/ipc/router.h"
#include "platform/desktop/ipc/wire_codec.h"

namespace {

using platform::desktop::CommandArgs;
using platform::desktop::CommandHandler;
using platform::desktop::encode_wire;
using platform::desktop::Json;
using platform::desktop::PageCall;
using platform::desktop::PermissionTable;
using platform::desktop::Plugin;
using platform::desktop::PluginCall;
using platform::desktop::read_page_call;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;
using platform::desktop::Router;

// Knows one command, "echo", and records every call it was offered.
class EchoCommands final : public CommandHandler {
 public:
  explicit EchoCommands(std::vector<std::string>& offered) : offered_(offered) {}
  // Returning false leaves `reply` unanswered, and the router then gives the "not found" answer.
  // The name is recorded first, so `offered_` also shows the calls this handler declined.
  bool invoke(PageCall call, Reply& reply) override {
    offered_.push_back(call.command);
    if (call.command != "echo") return false;
    reply.resolve(Json{{"window", call.window}, {"args", call.args}});
    return true;
  }

 private:
  std::vector<std::string>& offered_;
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    // "missing" is allowed but gets no handler below, so a call to it passes the permission check
    // and fails only at the lookup.
    permissions_.allow({"main"}, "clipboard-manager", {"read_text", "write_text", "explode", "missing"});
    auto plugin = std::make_unique<Plugin>("clipboard-manager");
    // Handlers come in two shapes. This one receives the Reply and answers through it; the next
    // returns a ReplyValue that becomes the answer. `call.operation` is the part of the command
    // after the "|".
    plugin->handle("read_text", [this](const PluginCall& call, Reply reply) {
      ++plugin_runs_;
      reply.resolve(call.window + ":" + call.operation);
    });
    plugin->handle("write_text", [this](const PluginCall& call) -> ReplyValue {
      ++plugin_runs_;
      // TRY leaves the handler with the argument error when "text" can't be read, and that error
      // becomes the rejection. CommandArgs is given the operation alone, so messages name
      // `write_text` without the plugin prefix.
      return TRY(CommandArgs(call.operation, call.args).string("text"));
    });
    plugin->handle("explode", [](const PluginCall&, Reply) { throw std::runtime_error("clipboard owner vanished"); });
    router_.plugins().add(std::move(plugin));
    router_.set_command_handler(std::make_unique<EchoCommands>(offered_));
  }

  // The answers one call got (exactly one is expected).
  std::vector<ReplyValue> route(std::string command, Json args = Json::object(), std::string window = "main") {
    std::vector<ReplyValue> answers;
    // `command` is copied into both arguments because their order of evaluation is unspecified:
    // moving it into one could leave the other empty. The temporary Reply is gone when this
    // statement ends, so a rejection caused by dropping it is already in `answers` at the return.
    router_.route(PageCall{command, std::move(args), std::move(window)},
                  Reply(command, [&answers](ReplyValue value) { answers.push_back(std::move(value)); }));
    return answers;
  }

  static std::vector<ReplyValue> rejected(const std::string& why) { return {std::unexpected(Json(why))}; }

  PermissionTable permissions_;
  // Declared after `permissions_`, which it is built from. The table is still empty at that point;
  // the router sees the entries the constructor's body adds later.
  Router router_{permissions_, nullptr};
  std::vector<std::string> offered_;
  int plugin_runs_ = 0;
};

TEST_F(RouterTest, ApplicationCommandsReachTheHandlerFromEveryWindow) {
  for (const char* window : {"main", "overlay", "unknown-window"}) {
    // The window name isn't checked for application commands: even "unknown-window" reaches the
    // handler. The arguments arrive with "z" still before "a".
    const std::vector<ReplyValue> echoed{Json{{"window", window}, {"args", {{"z", 1}, {"a", 2}}}}};
    EXPECT_EQ(route("echo", Json{{"z", 1}, {"a", 2}}, window), echoed);
  }
  EXPECT_EQ(offered_.size(), 3u);
}

TEST_F(RouterTest, NamesNothingAnswersToAreRejectedOnceAsNotFound) {
  // Names match exactly: neither case nor a trailing space is forgiven. The handler is offered
  // each name and declines it before the router rejects.
  for (const std::string name : {"Echo", "echo ", "no_such_command"}) {
    EXPECT_EQ(route(name), rejected("Command " + name + " not found")) << name;
  }
  // A plugin operation the window may call but no plugin provides.
  EXPECT_EQ(route("plugin:clipboard-manager|missing"), rejected("Command plugin:clipboard-manager|missing not found"));
  // Plugin calls never reach the application's commands.
  EXPECT_EQ(offered_, (std::vector<std::string>{"Echo", "echo ", "no_such_command"}));

  // With no command handler set, an application command gets the same answer as an unknown name.
  Router bare(permissions_, nullptr);
  std::vector<ReplyValue> answers;
  bare.route(PageCall{"echo", Json::object(), "main"}, Reply("echo", [&](ReplyValue v) { answers.push_back(v); }));
  EXPECT_EQ(answers, rejected("Command echo not found"));
}

TEST_F(RouterTest, PluginCallsAreCheckedAgainstTheCallingWindowFirst) {
  EXPECT_EQ(route("plugin:clipboard-manager|read_text"), std::vector<ReplyValue>{Json("main:read_text")});
  EXPECT_EQ(route("plugin:clipboard-manager|read_text", Json::object(), "overlay"),
            rejected("clipboard-manager.read_text not allowed on window \"overlay\""));
  // No plugin called "secrets" is registered, yet the answer is a refusal and not "not found",
  // because permission is checked before the plugin is looked up.
  EXPECT_EQ(route("plugin:secrets|get"), rejected("secrets.get not allowed on window \"main\""));
  // Without a "|" there is no operation to check, so the call is rejected as malformed.
  EXPECT_EQ(route("plugin:clipboard-manager"), rejected("malformed plugin call: plugin:clipboard-manager"));
  // Of the four calls only the first ran a handler; the refused ones stopped earlier.
  EXPECT_EQ(plugin_runs_, 1);
}

TEST_F(RouterTest, PluginHandlersAnswerWithTheirResultTheirArgumentErrorOrWhatTheyThrew) {
  EXPECT_EQ(route("plugin:clipboard-manager|write_text", {{"text", "héllo"}}), std::vector<ReplyValue>{Json("héllo")});
  EXPECT_EQ(route("plugin:clipboard-manager|write_text", {{"text", 5}}),
            rejected("invalid args `text` for command `write_text`: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(route("plugin:clipboard-manager|explode"), rejected("clipboard owner vanished"));
}

TEST_F(RouterTest, UploadPlaceholdersReachHandlersAsBytesOrRejectTheCall) {
  platform::desktop::UploadStore uploads;
  router_.set_upload_store(&uploads);
  const std::string key{platform::desktop::wire_upload_key};
  // The upload is stored for the window "main", the same window that route() uses by default
  // below.
  std::string id = uploads.put("main", {9, 8, 7});
  const std::vector<ReplyValue> echoed{Json{{"window", "main"}, {"args", {{"audioData", Json::binary({9, 8, 7})}}}}};
  // An object holding just the upload key is replaced by the stored bytes before the handler is
  // called, so the echoed arguments contain binary and no id.
  EXPECT_EQ(route("echo", Json{{"audioData", {{key, id}}}}), echoed);
  // The first call used the upload up, so the same id now names nothing.
  auto reused = route("echo", Json{{"audioData", {{key, id}}}});
  ASSERT_EQ(reused.size(), 1u);
  EXPECT_FALSE(reused[0].has_value());
  EXPECT_EQ(offered_.size(), 1u) << "a call naming a missing upload never reaches the command";
}

// Input echoed in an error is clipped to its first 200 characters and its size; the message's
// fixed words stay as they are.
TEST_F(RouterTest, ErrorsEchoAtMostTheStartOfOversizedInput) {
  const std::string huge(5'000'000, 'n');
  const std::string clipped = std::string(200, 'n') + "… (5000000 bytes)";
  EXPECT_EQ(route(huge), rejected("Command " + clipped + " not found"));
  // The clip covers the whole command: "plugin:" takes 7 of the 200 characters, leaving 193, and
  // the size is 5000000 + 7 bytes.
  EXPECT_EQ(route("plugin:" + huge),
            rejected("malformed plugin call: plugin:" + std::string(193, 'n') + "… (5000007 bytes)"));
  EXPECT_EQ(route("plugin:clipboard-manager|read_text", Json::object(), huge),
            rejected("clipboard-manager.read_text not allowed on window \"" + clipped + "\""));

  // The command name appears twice in this message and is clipped in both places.
  EXPECT_EQ(
      CommandArgs(huge, Json{{"text", 1}}).string("missing").error(),
      "invalid args `missing` for command `" + clipped + "`: command " + clipped + " missing required key missing");
  // The string is clipped in its quoted form: 300 characters and two quotes make 302 bytes. The
  // opening quote uses one of the 200 characters, so 199 remain and the closing quote is cut off.
  EXPECT_EQ(CommandArgs("c", Json{{"n", std::string(300, 'x')}}).u32("n").error(),
            "invalid args `n` for command `c`: invalid type: string \"" + std::string(199, 'x') +
                "… (302 bytes), expected u32");
}

TEST(Clip, CutsAtTwoHundredCharactersNeverInsideOne) {
  using logging::clip;
  EXPECT_EQ(clip("short"), "short");
  EXPECT_EQ(clip(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(clip(std::string(201, 'a')), std::string(200, 'a') + "… (201 bytes)");
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // 200 characters, 400 bytes
  // The limit counts characters and the reported size counts bytes: 400 bytes pass untouched here,
  // while one more character below gives 401 bytes and a cut after the 200th character.
  EXPECT_EQ(clip(accents), accents);
  EXPECT_EQ(clip(accents + "!"), accents + "… (401 bytes)");
}

TEST(PageCall, IsReadFromTheWireMessage) {
  auto call = read_page_call(encode_wire(Json{{"cmd", "echo"}, {"args", {{"b", 1}, {"a", 2}}}}), "overlay");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "echo");
  EXPECT_EQ(call->args.begin().key(), "b");
  EXPECT_EQ(call->window, "overlay");

  // Arguments that aren't an object don't fail the call; they are replaced by an empty object, so
  // handlers can rely on getting one.
  auto no_args = read_page_call(encode_wire(Json{{"cmd", "echo"}, {"args", "not an object"}}), "main");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, Json::object());

  // The name is missing, not a string, empty, or the message isn't an object at all.
  for (const Json& message : {encode_wire(Json{{"args", Json::object()}}), encode_wire(Json{{"cmd", 5}}),
                              encode_wire(Json{{"cmd", ""}}), encode_wire(Json("echo"))}) {
    EXPECT_EQ(read_page_call(message, "main").error(), "a call needs a command name") << message.dump();
  }
  // Text that doesn't parse has its own error, separate from that of a missing name.
  EXPECT_EQ(read_page_call(Json{{"json", "{nope"}}, "main").error(), "a call's JSON text does not parse");
}

}  // namespace
