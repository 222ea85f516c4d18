/*
 * These tests drive the conversions between JavaScriptCore values and JSON in a real engine, in
 * both directions. Scripts evaluated in a context produce values that are turned into JSON and
 * compared. Going the other way, converted JSON is stored as the global `v`, and a script run in
 * the same context judges it, so the checks see what page code would see. The last tests cover the
 * wire form: replies built from encoded text and base64 buffers, and incoming messages whose texts
 * are measured against a limit before they are read.
 */
#include <gtest/gtest.h>

#include "platform/desktop/ipc/jsc_json.h"

namespace {

using platform::desktop::encode_wire;
using platform::desktop::jsc_from_json;
using platform::desktop::jsc_wire_reply;
using platform::desktop::json_from_jsc;
using platform::desktop::page_message_from_jsc;
using Json = nlohmann::ordered_json;

class JscJsonTest : public ::testing::Test {
 protected:
  // Each test gets its own context, so a global `v` left by one test can't reach the next. The
  // fixture owns the reference and gives it up in the destructor.
  JscJsonTest() : context_(jsc_context_new()) {}
  ~JscJsonTest() override { g_object_unref(context_); }

  Json from_js(const char* source) {
    // The length -1 says the source ends at its null byte. The returned value is a reference this
    // function owns, and the JSON built from it must not depend on it, since it is released before
    // the return.
    JSCValue* value = jsc_context_evaluate(context_, source, -1);
    Json out = json_from_jsc(value);
    g_object_unref(value);
    return out;
  }
  // Hands `value` to the script as `v` and answers what the script returns, as a string.
  std::string check_in_js(const Json& value, const char* script) {
    JSCValue* converted = jsc_from_json(context_, value);
    jsc_context_set_value(context_, "v", converted);
    // The context holds its own reference once the global is set, so dropping ours here leaves `v`
    // usable for the script below.
    g_object_unref(converted);
    JSCValue* result = jsc_context_evaluate(context_, script, -1);
    g_autofree char* text = jsc_value_to_string(result);
    g_object_unref(result);
    // The std::string copies the characters before g_autofree releases `text` at the end of the
    // scope.
    return text ? text : "";
  }

  JSCContext* context_;
};

// Builds a binary value, which never compares equal to an array of the same numbers, so the tests
// can tell bytes from a list.
Json bytes(std::initializer_list<std::uint8_t> b) {
  return Json::binary(Json::binary_t::container_type(b));
}

TEST_F(JscJsonTest, BinaryViewsBecomeBytes) {
  EXPECT_EQ(from_js("new Uint8Array([1, 2, 255])"), bytes({1, 2, 255}));
  EXPECT_EQ(from_js("new Uint8Array([1, 2, 3]).buffer"), bytes({1, 2, 3}));
  // A view on part of a buffer gives only its own bytes.
  EXPECT_EQ(from_js("new Uint8Array([9, 8, 7, 6]).subarray(1, 3)"), bytes({8, 7}));
  // Elements are stored in the machine's little-endian order: 0x0304 lies in memory as 04 03.
  // subarray(1) skips one element, which is two bytes, so an offset counted in elements would give
  // the wrong bytes.
  EXPECT_EQ(from_js("new Uint16Array([0x0102, 0x0304]).subarray(1)"), bytes({0x04, 0x03}));
  EXPECT_EQ(from_js("new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)"), bytes({2, 3}));
  EXPECT_EQ(from_js("new Uint8Array(0)"), bytes({}));
}

TEST_F(JscJsonTest, PlainValuesFollowJson) {
  Json got = from_js(
      "({z: 1, a: 'h\\u00e9', n: null, u: undefined, f: () => 1, nan: NaN, big: 4294967296, neg: -1,"
      " frac: 1.5, arr: [1, undefined, 'x', null], nested: {audio: new Uint8Array([5])}, t: true})");
  // `u` and `f` are absent because undefined and functions are left out of objects, as
  // JSON.stringify does. Inside an array undefined becomes null instead, so later elements keep
  // their index. NaN has no JSON form and also becomes null.
  Json expected = {{"z", 1},
                   {"a", "h\xC3\xA9"},
                   {"n", nullptr},
                   {"nan", nullptr},
                   {"big", 4294967296ull},
                   {"neg", -1},
                   {"frac", 1.5},
                   {"arr", {1, nullptr, "x", nullptr}},
                   {"nested", {{"audio", bytes({5})}}},
                   {"t", true}};
  EXPECT_EQ(got, expected);
  // Key order is the page's, and integers stay integers for the strict decoders.
  EXPECT_EQ(got.begin().key(), "z");
  // Comparing JSON numbers ignores whether they are stored as integer or float, so the equality
  // above would accept 4294967296.0. These checks pin the stored type.
  EXPECT_TRUE(got["big"].is_number_unsigned());
  EXPECT_TRUE(got["neg"].is_number_integer());
  EXPECT_TRUE(got["frac"].is_number_float());
}

TEST_F(JscJsonTest, NumberArraysStayArrays) {
  Json got = from_js("Array.from({length: 1000}, (_, i) => i % 256)");
  ASSERT_TRUE(got.is_array());
  ASSERT_EQ(got.size(), 1000u);
  // 999 % 256 is 231, a value that would fit a byte, as all the elements here do; the array must
  // still not be taken for binary.
  EXPECT_EQ(got[999], 999 % 256);
  // Mixed arrays with binary inside still convert element by element.
  EXPECT_EQ(from_js("[1, new Uint8Array([2])]"), Json::array({1, bytes({2})}));
}

TEST_F(JscJsonTest, ResultsReachThePageWithBytesAsUint8Array) {
  EXPECT_EQ(check_in_js(bytes({1, 2, 3}), "v instanceof Uint8Array && v.length === 3 && v[2] === 3"), "true");
  EXPECT_EQ(check_in_js(Json{{"audio", bytes({7})}, {"rate", 16000}, {"list", {bytes({}), "x"}}},
                        "v.audio instanceof Uint8Array && v.audio[0] === 7 && v.rate === 16000 &&"
                        " v.list[0] instanceof Uint8Array && v.list[0].length === 0 && v.list[1] === 'x'"),
            "true");
  EXPECT_EQ(check_in_js(Json{{"b", 1}, {"a", "\xC3\xA9"}, {"n", nullptr}}, "JSON.stringify(v)"),
            "{\"b\":1,\"a\":\"\xC3\xA9\",\"n\":null}");
  // Text that is not valid UTF-8 arrives replaced instead of failing the answer.
  EXPECT_EQ(check_in_js(Json("a\xFF"), "v"), "a\xEF\xBF\xBD");
}

// A call's answer as the page's bridge reads it: the wire text, its base64 buffers and "ok".
TEST_F(JscJsonTest, RepliesCarryTheWireTextsAsTheyAre) {
  // Like check_in_js, but `v` is the reply object: the encoded text is handed over unparsed and
  // the script has to parse it itself.
  auto reply_in_js = [&](const Json& value, bool ok, const char* script) {
    JSCValue* converted = jsc_wire_reply(context_, encode_wire(value), ok);
    jsc_context_set_value(context_, "v", converted);
    g_object_unref(converted);
    JSCValue* result = jsc_context_evaluate(context_, script, -1);
    g_autofree char* text = jsc_value_to_string(result);
    g_object_unref(result);
    return std::string(text ? text : "");
  };
  // Bytes 1 and 2 are 'AQI=' in base64. The value under "audio" is then a placeholder object whose
  // number 0 is the index into `buffers`.
  EXPECT_EQ(
      reply_in_js(Json{{"t", "h\xC3\xA9\n\x01"}, {"audio", bytes({1, 2})}}, true,
                  "v.ok === true && v.buffers.length === 1 && v.buffers[0] === 'AQI=' &&"
                  " JSON.parse(v.json).t === 'h\\u00e9\\n\\u0001' && JSON.parse(v.json).audio['\\u0000vqbin'] === 0"),
      "true");
  // The && chain yields its last operand when all before it hold, so the result is the parsed
  // error text; a failed check would give "false" instead.
  EXPECT_EQ(reply_in_js(Json("no such file"), false,
                        "v.ok === false && Array.isArray(v.buffers) && v.buffers.length === 0 && JSON.parse(v.json)"),
            "no such file");
}

// What the main thread takes from a page's message: its texts, measured in the page's engine before
// a byte is converted, so that an oversized message costs nothing to refuse.
TEST_F(JscJsonTest, MessagesAreMeasuredBeforeTheirTextIsRead) {
  auto text_of = [&](const std::string& source) {
    // Without the parentheses a source starting with "{" would be read as a block statement, not
    // as an object.
    JSCValue* value = jsc_context_evaluate(context_, ("(" + source + ")").c_str(), -1);
    auto text = page_message_from_jsc(value);
    g_object_unref(value);
    return text;
  };
  auto plain = text_of(R"({json: '{"cmd":"x"}', buffers: ['AQI=']})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->text.json, R"({"cmd":"x"})");
  // Both `buffers` and `json_upload` come out as JSON text, so a single upload id keeps its quotes
  // and a list keeps its brackets.
  EXPECT_EQ(plain->text.buffers, R"(["AQI="])");
  auto uploaded = text_of(R"({jsonUpload: 'abc', buffers: []})");
  ASSERT_TRUE(uploaded) << uploaded.error();
  EXPECT_EQ(uploaded->json_upload, R"("abc")");
  auto pieces = text_of(R"({jsonUpload: ['a', 'b']})");
  ASSERT_TRUE(pieces) << pieces.error();
  EXPECT_EQ(pieces->json_upload, R"(["a","b"])");
  EXPECT_TRUE(uploaded->text.json.empty());

  // Wrong containers, a missing or non-string text, and buffers that aren't an array of strings
  // share one error.
  for (const char* malformed : {"'text'", "[1]", "{buffers: []}", "{json: 5}", "{json: 'x', buffers: 'AQI='}",
                                "{json: 'x', buffers: [5]}", "null"}) {
    auto text = text_of(malformed);
    ASSERT_FALSE(text) << malformed;
    EXPECT_EQ(text.error(), "a call needs its JSON text") << malformed;
  }
  const std::size_t max = platform::desktop::max_message_text;
  // max - 8 characters plus the 4 of 'AQI=' stay below the limit.
  EXPECT_TRUE(text_of("{json: 'x'.repeat(" + std::to_string(max - 8) + "), buffers: ['AQI=']}"));
  // The first case counts max + 4: the text and one buffer. In the second, jsonUpload counts as
  // its JSON text "x" with quotes, so 3 characters are added to the buffer's max.
  const std::pair<std::string, std::size_t> oversized[] = {
      {"{json: 'x'.repeat(" + std::to_string(max) + "), buffers: ['AQI=']}", max + 4},
      {"{jsonUpload: 'x', buffers: ['A'.repeat(" + std::to_string(max) + ")]}", max + 3},
  };
  for (const auto& [source, characters] : oversized) {
    auto text = text_of(source);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "a message of " + std::to_string(characters) + " characters is longer than the " +
                                std::to_string(max) + " bytes a message may carry");
  }
}

}  // namespace
