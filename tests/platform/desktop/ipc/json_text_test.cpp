// Reading a page's JSON text: key order, repeated keys, objects too large for a key-by-key
// search, lone surrogates and nesting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/desktop/ipc/command_args.h"
#include "platform/desktop/ipc/json_text.h"
#include "platform/desktop/ipc/page_call.h"
#include "platform/desktop/ipc/wire_codec.h"

namespace {

using platform::desktop::CommandArgs;
using platform::desktop::decode_wire;
using platform::desktop::holds_lone_surrogate;
using platform::desktop::is_lone_surrogate_marker;
using platform::desktop::parse_json_text;
using platform::desktop::read_page_call;
using platform::desktop::WireText;
using Json = nlohmann::ordered_json;

TEST(JsonText, KeepsKeyOrderAndReadsRepeatedKeysAsJsonParseDoes) {
  auto value = parse_json_text(R"({"z":1,"a":{"y":[1,{"q":null}],"b":2.5},"z":3,"m":"x"})");
  ASSERT_TRUE(value) << value.error();
  // A repeated key keeps its first place and takes its last value.
  EXPECT_EQ(value->dump(), R"({"z":3,"a":{"y":[1,{"q":null}],"b":2.5},"m":"x"})");
  for (const char* text : {"{", "[1,]", "{\"a\" 1}", "nul", "\"\\x\"", "1 2", ""}) {
    EXPECT_EQ(parse_json_text(text).error(), "a call's JSON text does not parse") << text;
  }
}

// What a page gets when it hands a Uint8Array of 1 MiB straight to the message handler: an
// object with a key per byte. Read key by key into the ordered map this took hours.
TEST(JsonText, ReadsAnObjectOfAMillionKeys) {
  constexpr std::size_t count = 1u << 20;
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i)
    text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i % 256);
  text += "}";
  auto started = std::chrono::steady_clock::now();
  auto value = parse_json_text(text);
  std::printf("%zu keys read in %.0f ms\n", count,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  ASSERT_TRUE(value) << value.error();
  ASSERT_EQ(value->size(), count);
  EXPECT_EQ(value->begin().key(), "0");
  EXPECT_EQ((--value->end()).key(), std::to_string(count - 1));
  EXPECT_EQ((*value)[std::to_string(count - 1)], (count - 1) % 256);
}

TEST(JsonText, LoneSurrogatesBecomeMarkersAndNothingElseDoes) {
  struct Case {
    const char* text;
    bool marked;
  };
  const Case cases[] = {
      {R"(["\ud800"])", true},         // high, alone
      {R"(["a\udfffb"])", true},       // low, alone
      {R"(["\uDBFF\u0041"])", true},   // high followed by something else
      {R"(["x\ud800"])", true},        // high at the end
      {R"(["\udc00\ud800"])", true},   // the pair in the wrong order
      {R"(["\ud83d\ude00"])", false},  // a pair: one emoji
      {R"(["\\ud800"])", false},       // an escaped backslash, then plain letters
      {"[\"\xEF\xB7\x90\"]", false},   // a noncharacter, raw
      {R"(["\ufdd0"])", false},        // and escaped
  };
  for (const auto& c : cases) {
    auto value = parse_json_text(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(is_lone_surrogate_marker((*value)[0]), c.marked) << c.text;
    if (!c.marked) EXPECT_TRUE((*value)[0].is_string()) << c.text;
  }
  EXPECT_EQ(parse_json_text(R"(["\ud83d\ude00"])")->at(0), "\xF0\x9F\x98\x80");

  // Strings beside the one with the lone surrogate keep their text, noncharacters included.
  auto mixed = parse_json_text("{\"a\":\"\\ud800\",\"b\":\"\xEF\xB7\x90\\ufdd1\",\"c\":[\"ok\",{\"d\":\"\\udc00\"}]}");
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_TRUE(is_lone_surrogate_marker((*mixed)["a"]));
  EXPECT_EQ((*mixed)["b"], "\xEF\xB7\x90\xEF\xB7\x91");
  EXPECT_TRUE(holds_lone_surrogate((*mixed)["c"]));
  EXPECT_FALSE(holds_lone_surrogate((*mixed)["b"]));
}

TEST(JsonText, RefusesNestingBeyondTheLimit) {
  std::string deep(platform::desktop::max_json_depth, '[');
  deep += std::string(platform::desktop::max_json_depth, ']');
  EXPECT_TRUE(parse_json_text(deep));
  EXPECT_EQ(parse_json_text("[" + deep + "]").error(), "value nested too deeply");
}

// A lone surrogate fails the argument that holds it, with the argument error of the command
// called, whatever the argument's type; the other arguments decode.
TEST(JsonText, ALoneSurrogateIsAnArgumentErrorOfTheCommandCalled) {
  auto call = read_page_call(
      WireText{
          R"({"cmd":"write_text","args":{"text":"hi \ud800","list":["a","\udc00"],"blob":{"x":"\ud800"},"ok":"fine"}})",
          ""},
      "main");
  ASSERT_TRUE(call) << call.error();
  CommandArgs args(call->command, call->args);
  const std::string reason = "invalid value: string with a lone UTF-16 surrogate, expected valid Unicode text";
  EXPECT_EQ(args.string("text").error(), "invalid args `text` for command `write_text`: " + reason);
  EXPECT_EQ(args.optional_string("text").error(), "invalid args `text` for command `write_text`: " + reason);
  EXPECT_EQ(args.strings("list").error(), "invalid args `list` for command `write_text`: " + reason);
  EXPECT_EQ(args.bytes("text").error(), "invalid args `text` for command `write_text`: " + reason);
  EXPECT_EQ(args.value("blob").error(), "invalid args `blob` for command `write_text`: " + reason);
  EXPECT_EQ(args.string("ok").value(), "fine");
}

TEST(WireText, CallsAboveTheSizeBoundAreRefused) {
  WireText big{std::string(platform::desktop::max_wire_bytes - 10, ' ') + "{\"cmd\":\"x\"}", ""};
  EXPECT_EQ(decode_wire(big).error(),
            "a call of " + std::to_string(platform::desktop::max_wire_bytes + 1) + " bytes is larger than the " +
                std::to_string(platform::desktop::max_wire_bytes) + " bytes a call may carry");
  EXPECT_FALSE(platform::desktop::wire_size_refusal(platform::desktop::max_wire_bytes));

  auto with_buffers = decode_wire(WireText{R"({"a":{"\u0000vqbin":0}})", R"(["AQI="])"});
  ASSERT_TRUE(with_buffers) << with_buffers.error();
  EXPECT_EQ((*with_buffers)["a"], Json::binary({1, 2}));
  EXPECT_FALSE(decode_wire(WireText{R"({"a":{"\u0000vqbin":0}})", R"({"0":"AQI="})"}));
}

}  // namespace
