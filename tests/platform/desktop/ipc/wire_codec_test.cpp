#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>

#include "platform/desktop/ipc/wire_codec.h"

namespace {

using platform::desktop::decode_wire;
using platform::desktop::encode_wire;
using Json = nlohmann::ordered_json;

Json bytes(std::initializer_list<std::uint8_t> b) {
  return Json::binary(Json::binary_t::container_type(b));
}
std::string placeholder(int i) {
  return "{\"\\u0000vqbin\":" + std::to_string(i) + "}";
}

TEST(WireCodec, DecodesWhatThePageSends) {
  // As the page's bridge writes it (its own test checks it writes exactly this): JSON text in the
  // page's key order, bytes as base64.
  std::ifstream fixture(VOXQUILL_SOURCE_DIR "/tests/platform/desktop/ipc/wire_message.json");
  ASSERT_TRUE(fixture);
  Json message = Json::parse(fixture)["message"];
  auto value = decode_wire(message);
  ASSERT_TRUE(value) << value.error();
  Json expected = {{"cmd", "transcribe_audio_whisper"},
                   {"args", {{"modelPath", "/m"}, {"audioData", bytes({1, 2, 255})}, {"parts", {bytes({}), 3}}}}};
  EXPECT_EQ(*value, expected);
  EXPECT_EQ((*value)["args"].begin().key(), "modelPath");
}

TEST(WireCodec, RoundTripKeepsOrderAndBytes) {
  Json value = {
      {"z", 1}, {"a", {{"audio", bytes({0, 128, 255})}, {"n", nullptr}}}, {"list", {bytes({7}), "x\xC3\xA9"}}};
  auto back = decode_wire(encode_wire(value));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, value);
  EXPECT_EQ(back->begin().key(), "z");
  // Plain values need no buffers.
  EXPECT_TRUE(encode_wire(Json{{"a", 1}})["buffers"].empty());
}

TEST(WireCodec, MalformedMessagesAreErrors) {
  const Json cases[] = {
      Json("text"),
      Json{{"buffers", Json::array()}},
      Json{{"json", "{not json"}},
      Json{{"json", "{\"a\":" + placeholder(2) + "}"}, {"buffers", {"AA=="}}},  // missing buffer
      Json{{"json", "{\"a\":" + placeholder(0) + "}"}, {"buffers", {5}}},       // buffer not text
  };
  for (const auto& message : cases) EXPECT_FALSE(decode_wire(message).has_value()) << message.dump();
  // Buffers hold padded base64 as the page's btoa writes it, and nothing else: GLib's decoder
  // would have turned each of these into bytes.
  const std::pair<std::string, std::optional<Json>> buffers[] = {
      {"", bytes({})},
      {"AQ==", bytes({1})},
      {"AQI=", bytes({1, 2})},
      {"AQID", bytes({1, 2, 3})},
      {"/+8=", bytes({255, 239})},
      {"@@@@!!", {}},
      {"AQI", {}},
      {"AQ=I", {}},
      {"A===", {}},
      {"AQ==AQ==", {}},
      {"AQ I=", {}},
      {"AQ==\n", {}},
  };
  for (const auto& [text, expected] : buffers) {
    auto value = decode_wire(Json{{"json", placeholder(0)}, {"buffers", {text}}});
    if (expected) {
      EXPECT_EQ(value.value_or(nullptr), *expected) << text;
    } else {
      ASSERT_FALSE(value) << text;
      EXPECT_EQ(value.error(), "binary buffer 0 is not base64 text") << text;
    }
  }
  // An object that merely has other keys besides the marker stays an object.
  auto kept = decode_wire(Json{{"json", "{\"\\u0000vqbin\":0,\"b\":1}"}, {"buffers", {"AA=="}}});
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->is_object());
}

}  // namespace
