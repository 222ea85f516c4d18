#include <gtest/gtest.h>

#include "text/unicode_white_space.h"

namespace vt = voxquill_lib::text;

TEST(UnicodeWhiteSpace, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  hello world \n", "hello world"},
      {"\t\r\n\v\fx\x20", "x"},
      {"\xC2\xA0\xE3\x80\x80text\xE2\x80\xA8\xC2\x85", "text"},  // NBSP, U+3000, U+2028, U+0085
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},
      {"\xE2\x80\x8Bzw\xE2\x80\x8B", "\xE2\x80\x8Bzw\xE2\x80\x8B"},  // U+200B is not White_Space
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},                            // nor is U+180E
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},
      {"\xA0 x", "\xA0 x"},  // a lone continuation byte is kept
      {"x \xE3\x80", "x \xE3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::trim_unicode_whitespace(c.in), c.out) << c.in;
}
