/*
 * Checks how tokenizer JSON is parsed, how token ids become text and how the file is found in a
 * directory. One sample JSON, full of odd entries, serves both the decoding and the directory
 * test. Broken input goes straight to the parser under test, since the local helper treats a parse
 * error as a test failure.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engines/moonshine/moonshine_tokenizer.h"

namespace {

using namespace sonorel;
using namespace sonorel::engines::moonshine;

MoonshineTokenizer parse(const std::string& json) {
  auto t = MoonshineTokenizer::parse(json);
  EXPECT_TRUE(t) << (t ? "" : t.error().display());
  return t ? *t : MoonshineTokenizer{};
}

const char* kTokenizer = R"({
  "added_tokens": [{"id": 1, "special": true}, {"id": 2, "special": true}, {"id": 7, "special": false},
                   {"id": -3, "special": true}, {"id": 9, "special": "yes"}],
  "model": {"vocab": {"<s>": 1, "</s>": 2, "\u2581Hello": 3, "\u2581\u2581two": 4, "<0xE2>": 5, "<0x82>": 6,
                      "<0xAC>": 7, "<0x+A>": 8, "<0xZZ>": 9, "neg": -1, "float": 2.5, "text": "x",
                      "wide": 4294967306}}
})";

TEST(MoonshineTokenizer, DecodesBytesMarksAndSpecials) {
  auto t = parse(kTokenizer);
  // Id 7 is marked false, -3 is negative and "yes" is not a boolean, so none of them counts as
  // special.
  EXPECT_EQ(t.special_ids, (std::vector<std::uint32_t>{1, 2}));
  struct Case {
    std::vector<std::int64_t> ids;
    std::string text;
  };
  // Ids 3, 4 and 7 show the order of the rules. Id 3 alone decodes to " Hello" and loses its
  // leading space, but after the bytes of 5 and 6 that space is no longer leading and stays. Id 7
  // is listed in added_tokens as not special, so its byte is kept.
  const Case cases[] = {
      {{1, 3, 2}, "Hello"},                      // specials vanish, one leading space removed
      {{1, 4}, " two"},                          // only one of two leading spaces is removed
      {{5, 6, 7}, "\xE2\x82\xAC"},               // byte tokens join into one euro sign
      {{5}, "\xEF\xBF\xBD"},                     // a lone lead byte becomes U+FFFD
      {{5, 6, 3}, "\xEF\xBF\xBD Hello"},         // E2 82 is one maximal invalid subpart
      {{8}, "\n"},                               // "<0x+A>" parses as the byte 0x0A
      {{9}, "<0xZZ>"},                           // not a byte token: kept as text
      {{3, 99, 3}, "Hello Hello"},               // unknown ids are skipped
      {{(std::int64_t{1} << 32) + 3}, "Hello"},  // ids use their low 32 bits
      {{10}, "wide"},                            // 4294967306 & 0xFFFFFFFF == 10
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_moonshine_tokens(t, c.ids), c.text);
}

TEST(MoonshineTokenizer, LaterNameWinsForADuplicateId) {
  // The first byte of é is 0xC3, above "a" (0x61) and "b" (0x62), so it comes last and takes id 5.
  // "c" has an id of its own and plays no part.
  auto t = parse(R"({"model": {"vocab": {"b": 5, "a": 5, "\u00e9": 5, "c": 6}}})");
  EXPECT_EQ(decode_moonshine_tokens(t, std::vector<std::int64_t>{5}), "\xC3\xA9");  // byte order: a < b < é
  EXPECT_TRUE(t.special_ids.empty());                                               // no added_tokens
}

TEST(MoonshineTokenizer, Errors) {
  struct Case {
    const char* json;
    // Only a prefix is compared, as the JSON parser's own wording follows the first message.
    const char* prefix;
  };
  // A vocabulary whose ids are all unusable, here -1 and the text "2", is reported just like a
  // missing one.
  const Case cases[] = {
      {"{", "Tokenization error: Failed to parse tokenizer JSON: "},
      {"{}", "Tokenization error: No vocabulary found in tokenizer.json"},
      {R"({"model": {"vocab": []}})", "Tokenization error: No vocabulary found in tokenizer.json"},
      {R"({"model": {"vocab": {"a": -1, "b": "2"}}})", "Tokenization error: No vocabulary found in tokenizer.json"},
  };
  for (const auto& c : cases) {
    auto t = MoonshineTokenizer::parse(c.json);
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error().kind(), MoonshineErrorKind::Tokenization);
    EXPECT_TRUE(t.error().display().starts_with(c.prefix)) << t.error().display();
  }
}

TEST(MoonshineTokenizer, LoadsFromADirectory) {
  auto dir = std::filesystem::path(testing::TempDir()) / "moonshine_tokenizer_test";
  std::filesystem::create_directories(dir);
  // The directory outlives the test, so a file left by an earlier run has to go before the
  // missing-file case.
  std::filesystem::remove(dir / "tokenizer.json");
  auto missing = load_moonshine_tokenizer(dir);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Tokenizer file not found: " + (dir / "tokenizer.json").string());

  std::filesystem::create_directories(dir / "tokenizer.json");  // a directory cannot be read
  auto unreadable = load_moonshine_tokenizer(dir);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), MoonshineErrorKind::Tokenization);
  // Removes the empty directory, which would otherwise keep the stream below from creating a file
  // of that name.
  std::filesystem::remove(dir / "tokenizer.json");

  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before it is loaded.
  std::ofstream(dir / "tokenizer.json") << kTokenizer;
  auto ok = load_moonshine_tokenizer(dir);
  ASSERT_TRUE(ok);
  EXPECT_EQ(decode_moonshine_tokens(*ok, std::vector<std::int64_t>{3}), "Hello");
}

}  // namespace
