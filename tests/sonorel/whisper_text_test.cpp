/*
 * Checks the small helpers around a whisper run: finding broken UTF-8, trimming text, converting
 * segment times and refusing unusable sample counts. They are called directly with plain values,
 * so no model is loaded.
 */
#include <gtest/gtest.h>

#include "engines/whisper/whisper_return_codes.h"
#include "engines/whisper/whisper_text.h"
#include "engines/whisper/whisper_times.h"
#include "sonorel/whisper.h"

namespace sw = sonorel::engines::whisper;

TEST(WhisperText, Utf8FaultsNameThePrefixAndTheBadSequence) {
  struct Case {
    std::string text;
    std::optional<std::size_t> index;  // absent: valid
    // Absent when the text ends inside a sequence that further bytes could still complete.
    std::optional<std::size_t> length;
  };
  // Indexes count bytes, not characters. In "a\xe2\x82(" one byte is valid, then two bytes begin a
  // three-byte sequence that '(' interrupts, giving index 1 and length 2. The surrogate, overlong
  // and out-of-range rows give length 1, since no valid sequence starts with their first two
  // bytes.
  const Case cases[] = {
      {"", {}, {}},
      {" hello wörld 日本 🎉", {}, {}},
      {"ab\xff", 2, 1},      // a byte that never starts a sequence
      {"a\xc3(", 1, 1},      // lead without its continuation
      {"a\xe2\x82(", 1, 2},  // two bytes of a three-byte sequence, then junk
      {"\xf0\x9f\x8e(", 0, 3},
      {"a\xe2\x82", 1, std::nullopt},  // ends inside a sequence
      {"\xc3", 0, std::nullopt},
      {"x\xed\xa0\x80", 1, 1},     // surrogate
      {"\xc0\xaf", 0, 1},          // overlong
      {"\xf4\x90\x80\x80", 0, 1},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    auto fault = sw::find_utf8_fault(c.text);
    if (!c.index) {
      EXPECT_FALSE(fault) << c.text;
      continue;
    }
    ASSERT_TRUE(fault) << c.text;
    EXPECT_EQ(fault->valid_up_to, *c.index) << c.text;
    // Compares two optionals, so an absent length must be absent on both sides.
    EXPECT_EQ(fault->length, c.length) << c.text;
  }
}

TEST(WhisperText, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(sw::trim_unicode_whitespace(" hello world"), "hello world");
  // Ideographic, no-break and line-separator characters go from the ends, while the two spaces
  // between the letters stay.
  EXPECT_EQ(sw::trim_unicode_whitespace("\u3000\u00a0\t a  b \u2028\n"), "a  b");
  EXPECT_EQ(sw::trim_unicode_whitespace("\u200b x"), "\u200b x");  // zero-width space is not White_Space
  EXPECT_EQ(sw::trim_unicode_whitespace(" \u0085 "), "");
  EXPECT_EQ(sw::trim_unicode_whitespace(""), "");
}

TEST(WhisperTimes, SegmentTimesAreSecondsClampedToTheAudio) {
  // Input times are in hundredths of a second, so 150 becomes 1.5. The second argument is the
  // audio length in seconds and the upper limit: 3000 would be 30 s but is cut to 2 below.
  EXPECT_FLOAT_EQ(sw::segment_seconds(150, 10.0f), 1.5f);
  EXPECT_FLOAT_EQ(sw::segment_seconds(420, 10.0f), 4.2f);
  EXPECT_FLOAT_EQ(sw::segment_seconds(-100726, 10.0f), 0.0f);  // what no_timestamps gives for t0
  EXPECT_FLOAT_EQ(sw::segment_seconds(3000, 2.0f), 2.0f);
}

TEST(WhisperSampleCount, EmptyAndUnindexableCountsAreRefused) {
  EXPECT_EQ(sw::error_for_sample_count(0)->display(), "Input sample buffer was empty.");
  EXPECT_FALSE(sw::error_for_sample_count(1));
  // 2147483647 is the largest signed 32-bit value and still passes; one sample more is refused.
  EXPECT_FALSE(sw::error_for_sample_count(2147483647u));
  ASSERT_TRUE(sw::error_for_sample_count(2147483648u));
  EXPECT_EQ(sw::error_for_sample_count(2147483648u)->code(), sonorel::WhisperErrorCode::TooManySamples);
}
