/*
 * Checks how strings are quoted for log lines and how invalid UTF-8 is decoded with replacement
 * characters.
 */
#include "text/debug_text.h"

#include "text/utf8_text.h"

#include <gtest/gtest.h>

namespace {

using namespace voxquill_lib::text;

TEST(DebugText, QuotesAndEscapesLikeTheLogLinesShowThem) {
  // The third input needs its explicit length of 7, because it contains a zero byte that would
  // otherwise end it.
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a b/x.wav", R"("/tmp/a b/x.wav")"},
      {"q\"b\\", R"("q\"b\\")"},
      {std::string("t\tn\nz\0e", 7), R"("t\tn\nz\0e")"},
      {"\x01", R"("\u{1}")"},
      {"h\xC3\xA9", "\"h\xC3\xA9\""},
      {"bad\xFF", R"("bad\xFF")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(debug_quoted(in), out);
  const std::string path = "/x";
  EXPECT_EQ(debug_optional_quoted(&path), R"(Some("/x"))");
  EXPECT_EQ(debug_optional_quoted(nullptr), "None");
}

TEST(DebugText, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Some literals are split because a following "A" or "b" would be read as part of the hex
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xE2\x82", fffd},  // one maximal subpart, one replacement
      {"\xE2\x82"
       "A",
       fffd + "A"},
      {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogates are not UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", fffd + fffd},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(decode_utf8_lossy(in), out);
    // Decoding leaves an input unchanged exactly when it is valid, so one table checks both
    // functions.
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

}  // namespace
