/*
 * Pins down how a command's JSON arguments turn into typed values, and the exact error text when
 * they don't. The tests wrap a Json value and a command name in CommandArgs, then ask for one key
 * at a time in the wanted type. A call yields either the value or a Json string naming the key,
 * the command and the cause. Nothing is coerced between kinds: a numeric string is no number and
 * null is no string. Expected errors are built by one helper, so a change of wording shows up
 * across the tests.
 */
#include "platform/desktop/ipc/command_args.h"
#include "platform/desktop/ipc/binary_argument.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using platform::desktop::CommandArgs;
using Json = nlohmann::ordered_json;

// Builds the full error text from its parts. For a missing key the command name appears twice,
// once in this prefix and once inside `why`, because the cause is itself a sentence about the
// command.
std::string reason(const std::string& key, const std::string& command, const std::string& why) {
  return "invalid args `" + key + "` for command `" + command + "`: " + why;
}

// Two kinds of refusal are kept apart. An integer outside 0 to 4294967295 is an "invalid value",
// so 4294967296 and -1 both land there; anything that isn't an integer is an "invalid type",
// including 5.0, although it is whole.
TEST(CommandArgs, U32DecodesOnlyIntegralNumbersInRange) {
  struct Case {
    const char* args;
    std::expected<std::uint32_t, std::string> result;
  };
  // Shared by three cases: a key that differs only in case, an empty object, and arguments that
  // are an array instead of an object. All of them count as the key being absent.
  const std::string missing = reason("pid", "send_sigint", "command send_sigint missing required key pid");
  const Case cases[] = {
      {R"({"pid": 4242})", 4242u},
      {R"({"pid": 0})", 0u},
      {R"({"pid": 4294967295})", 4294967295u},
      {R"({"pid": 4294967296})",
       std::unexpected(reason("pid", "send_sigint", "invalid value: integer `4294967296`, expected u32"))},
      {R"({"pid": -1})", std::unexpected(reason("pid", "send_sigint", "invalid value: integer `-1`, expected u32"))},
      {R"({"pid": 1.7})",
       std::unexpected(reason("pid", "send_sigint", "invalid type: floating point `1.7`, expected u32"))},
      {R"({"pid": 5.0})",
       std::unexpected(reason("pid", "send_sigint", "invalid type: floating point `5.0`, expected u32"))},
      {R"({"pid": "5"})", std::unexpected(reason("pid", "send_sigint", R"(invalid type: string "5", expected u32)"))},
      {R"({"pid": true})", std::unexpected(reason("pid", "send_sigint", "invalid type: boolean `true`, expected u32"))},
      {R"({"pid": [5]})", std::unexpected(reason("pid", "send_sigint", "invalid type: sequence, expected u32"))},
      {R"({"pid": null})", std::unexpected(reason("pid", "send_sigint", "invalid type: null, expected u32"))},
      {R"({"Pid": 5})", std::unexpected(missing)},
      {R"({})", std::unexpected(missing)},
      {R"([5])", std::unexpected(missing)},
  };
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    auto got = CommandArgs("send_sigint", args).u32("pid");
    // Tests whether the case expects a value, not what the value is, so the pid 0 case still takes
    // the success branch.
    if (c.result) {
      ASSERT_TRUE(got.has_value()) << c.args << " → " << got.error();
      EXPECT_EQ(*got, *c.result) << c.args;
    } else {
      ASSERT_FALSE(got.has_value()) << c.args;
      // The table holds plain strings while the decoder's error is Json, hence the wrapping before
      // the comparison.
      EXPECT_EQ(got.error(), Json(c.result.error())) << c.args;
    }
  }
}

// For an optional argument, null and a missing key are both a successful decode that holds
// nullopt, not an error.
TEST(CommandArgs, OptionalArgumentsAreAbsentWhenNullOrMissing) {
  for (const char* text : {R"({})", R"({"sampleRate": null, "language": null})"}) {
    Json args = Json::parse(text);
    CommandArgs a("init_recording_session", args);
    EXPECT_EQ(a.optional_u32("sampleRate").value(), std::nullopt) << text;
    EXPECT_EQ(a.optional_string("language").value(), std::nullopt) << text;
  }
  Json args = Json::parse(R"({"sampleRate": 48000, "language": "de", "bad": "48000", "worse": 3})");
  CommandArgs a("init_recording_session", args);
  EXPECT_EQ(a.optional_u32("sampleRate").value(), 48000u);
  EXPECT_EQ(a.optional_string("language").value(), "de");
  // Optional only excuses absence. A value that is present must still have the right type, so the
  // string "48000" fails instead of being parsed or treated as absent.
  EXPECT_EQ(a.optional_u32("bad").error(),
            Json(reason("bad", "init_recording_session", R"(invalid type: string "48000", expected u32)")));
  EXPECT_EQ(a.optional_string("worse").error(),
            Json(reason("worse", "init_recording_session", "invalid type: integer `3`, expected a string")));
}

TEST(CommandArgs, StringsAreRequiredAndTyped) {
  Json args = Json::parse(R"({"text": "héllo", "n": 1, "none": null, "list": ["a", "b"], "mixed": ["a", 2]})");
  CommandArgs a("write_text", args);
  EXPECT_EQ(a.string("text").value(), "héllo");
  EXPECT_EQ(a.string("n").error(), Json(reason("n", "write_text", "invalid type: integer `1`, expected a string")));
  // Unlike optional_string, the required form rejects null, and with a type error rather than the
  // missing-key one used for an absent key.
  EXPECT_EQ(a.string("none").error(), Json(reason("none", "write_text", "invalid type: null, expected a string")));
  EXPECT_EQ(a.string("absent").error(),
            Json(reason("absent", "write_text", "command write_text missing required key absent")));
  EXPECT_EQ(a.strings("list").value(), (std::vector<std::string>{"a", "b"}));
  // One bad element fails the whole list. The error carries the list's key and describes the
  // element, here the integer 2, without its index.
  EXPECT_EQ(a.strings("mixed").error(),
            Json(reason("mixed", "write_text", "invalid type: integer `2`, expected a string")));
  EXPECT_EQ(a.strings("text").error(),
            Json(reason("text", "write_text", R"(invalid type: string "héllo", expected a sequence)")));
}

// Both encodings must give the same bytes. Number arrays are range-checked per element, so 255
// passes while 256 and -1 are refused rather than wrapped.
TEST(CommandArgs, BytesComeAsBinaryOrAsANumberArray) {
  const std::vector<std::uint8_t> expected{0, 1, 127, 128, 255};
  // The binary value is built in code because JSON text has no notation for one.
  Json args = {{"binary", Json::binary({0, 1, 127, 128, 255})},
               {"numbers", Json::parse("[0, 1, 127, 128, 255]")},
               {"empty", Json::array()},
               {"too_big", Json::parse("[1, 256]")},
               {"negative", Json::parse("[-1]")},
               {"fraction", Json::parse("[1.5]")},
               {"text", "AAEC"}};
  CommandArgs a("transcribe_audio_whisper", args);
  EXPECT_EQ(a.bytes("binary").value(), expected);
  EXPECT_EQ(a.bytes("numbers").value(), expected);
  EXPECT_TRUE(a.bytes("empty").value().empty());
  const std::string cmd = "transcribe_audio_whisper";
  EXPECT_EQ(a.bytes("too_big").error(), Json(reason("too_big", cmd, "invalid value: integer `256`, expected u8")));
  EXPECT_EQ(a.bytes("negative").error(), Json(reason("negative", cmd, "invalid value: integer `-1`, expected u8")));
  EXPECT_EQ(a.bytes("fraction").error(),
            Json(reason("fraction", cmd, "invalid type: floating point `1.5`, expected u8")));
  // Text is refused as not being a sequence; it is never taken as an encoding of bytes.
  EXPECT_EQ(a.bytes("text").error(), Json(reason("text", cmd, R"(invalid type: string "AAEC", expected a sequence)")));
  EXPECT_EQ(a.bytes("audioData").error(),
            Json(reason("audioData", cmd, "command transcribe_audio_whisper missing required key audioData")));
}

// A binary value is viewed where it lies; numbers are decoded into the caller's storage.
TEST(CommandArgs, BinaryArgumentsAreViewedInPlace) {
  using platform::desktop::binary_argument;
  Json args = {{"binary", Json::binary({0, 1, 255})}, {"numbers", Json::parse("[0, 1, 255]")}, {"text", "AAEC"}};
  CommandArgs a("transcribe_audio_whisper", args);
  std::vector<std::uint8_t> storage;
  auto binary = binary_argument(a, args, "binary", storage);
  ASSERT_TRUE(binary);
  // Equal pointers prove the view lies inside `args`, so `args` has to stay alive and unmodified
  // while the view is used. The storage staying empty confirms that nothing was decoded.
  EXPECT_EQ(binary->data(), args["binary"].get_binary().data()) << "the bytes must not be copied";
  EXPECT_TRUE(storage.empty());
  auto numbers = binary_argument(a, args, "numbers", storage);
  ASSERT_TRUE(numbers);
  EXPECT_EQ(std::vector<std::uint8_t>(numbers->begin(), numbers->end()), (std::vector<std::uint8_t>{0, 1, 255}));
  // Failures are compared with those of bytes() on the same key, so the two ways of reading bytes
  // can't drift apart in their messages.
  EXPECT_EQ(binary_argument(a, args, "text", storage).error(), a.bytes("text").error());
  EXPECT_EQ(binary_argument(a, args, "audioData", storage).error(), a.bytes("audioData").error());
}

// The kinds plugins decode: values of the right kind decode, others are named in the error.
TEST(CommandArgs, PluginKindsDecodeStrictly) {
  // The id is the largest 64-bit unsigned value: u64 must return it exactly, and further down i64
  // must refuse it as out of range.
  Json args = Json::parse(R"({"on": true, "id": 18446744073709551615, "level": -2, "width": 400.5, "n": 3,
                               "options": {"title": "t"}, "list": [1], "text": "x", "none": null})");
  CommandArgs a("notify", args);
  EXPECT_EQ(a.boolean("on").value(), true);
  EXPECT_EQ(a.u64("id").value(), 18446744073709551615ull);
  EXPECT_EQ(a.i64("level").value(), -2);
  EXPECT_EQ(a.number("width").value(), 400.5);
  // An integer is accepted where a floating point number is wanted, so 3 becomes 3.0. The reverse
  // is refused: i64 on 400.5 is a type error.
  EXPECT_EQ(a.number("n").value(), 3.0);
  EXPECT_EQ(a.object("options").value(), (Json{{"title", "t"}}));
  EXPECT_EQ(a.optional_array("list").value(), Json::array({1}));
  EXPECT_EQ(a.optional_boolean("none").value(), std::nullopt);
  EXPECT_EQ(a.optional_i64("absent").value(), std::nullopt);
  EXPECT_EQ(a.value_or_null("absent"), Json());

  // Each decoder's error as text, or "" when it decoded.
  const auto error_of = [](const auto& result) {
    return result ? std::string() : result.error().template get<std::string>();
  };
  // Reads the same keys through decoders of the wrong kind. A decode that wrongly succeeds gives
  // an empty string, which matches no expected reason, so it fails the comparison as well.
  const std::pair<std::string, std::string> cases[] = {
      {error_of(a.boolean("text")), reason("text", "notify", R"(invalid type: string "x", expected a boolean)")},
      {error_of(a.boolean("none")), reason("none", "notify", "invalid type: null, expected a boolean")},
      {error_of(a.u64("level")), reason("level", "notify", "invalid value: integer `-2`, expected u64")},
      {error_of(a.i64("id")), reason("id", "notify", "invalid value: integer `18446744073709551615`, expected i64")},
      {error_of(a.i64("width")), reason("width", "notify", "invalid type: floating point `400.5`, expected i64")},
      {error_of(a.number("on")), reason("on", "notify", "invalid type: boolean `true`, expected f64")},
      {error_of(a.object("list")), reason("list", "notify", "invalid type: sequence, expected a map")},
      {error_of(a.optional_array("options")), reason("options", "notify", "invalid type: map, expected a sequence")},
      {error_of(a.object("absent")), reason("absent", "notify", "command notify missing required key absent")},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

}  // namespace
