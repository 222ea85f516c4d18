/*
 * Checks how the text of a shortcut becomes a modifier mask and an X key symbol, and which texts
 * are refused with an error.
 */
#include <gtest/gtest.h>

#include "platform/input/accelerator.h"

namespace {

using platform::input::Accelerator;
using platform::input::parse_accelerator;

// Modifiers add up as bits, so Control+Shift is 4 | 1 = 5. Names that mean the same modifier, such
// as Super and Meta, set the bit once. In "Control++" the first plus separates and the second is
// the key.
TEST(Accelerator, ParsesTheInterfacesForms) {
  struct Case {
    const char* text;
    Accelerator expected;
  } cases[] = {
      {"Control+Shift+F8", {4 | 1, 0xffc5}},
      {"CommandOrControl+Shift+;", {4 | 1, ';'}},
      {"CommandOrAlt+Space", {8, 0x20}},
      {"Command+A", {64, 'a'}},
      {"ctrl+alt+delete", {4 | 8, 0xffff}},
      {"Super+Meta+Up", {64, 0xff52}},
      {"AltGr+9", {128, '9'}},
      {"Control++", {4, '+'}},
      {"+", {0, '+'}},
      {"F24", {0, 0xffd5}},
      {"MediaPlayPause", {0, 0x1008ff14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.expected.modifiers);
    EXPECT_EQ(parsed->keysym, c.expected.keysym);
  }
}

// Exactly one key must follow the modifiers: none, two, or an unknown name is refused.
TEST(Accelerator, RefusesWhatNamesNoKey) {
  for (const char* text :
       {"", "Control+", "Hyper+A", "Control+Shift", "Control+F25", "Control+ab", "Control++A", "é"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_accelerator(text));
  }
}

}  // namespace
