/*
 * Feeds byte strings to the lossy decoder and to the validity check and compares the results with
 * fixed answers. The decoder cases pin how many U+FFFD each malformed input yields and that
 * well-formed text comes back unchanged.
 */
#include "text/utf8_text.h"

#include <gtest/gtest.h>

namespace {

using voxquill_lib::text::decode_utf8_lossy;
using voxquill_lib::text::is_valid_utf8;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Text, OneReplacementPerMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"a\xFF"
       "b",
       "a" + kReplacement + "b"},
      {"\xE2\x82"
       "x",
       kReplacement + "x"},                                          // truncated three-byte sequence: one U+FFFD
      {"\xF0\x9F\x98", kReplacement},                                // truncated four-byte sequence at the end
      {"\xC0\xAF", kReplacement + kReplacement},                     // overlong: both bytes are invalid on their own
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
}

TEST(Utf8Text, ValidityCheck) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  // The explicit length, 3 + 1 + 6 = 10, keeps the bytes after the NUL. Built from the bare
  // literal, the string would end at "nul" and the case would prove nothing.
  EXPECT_TRUE(is_valid_utf8(std::string("nul\0inside", 10)));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("ok\xFF"));
}

}  // namespace
