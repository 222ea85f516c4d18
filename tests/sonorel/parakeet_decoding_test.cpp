// The pure parts of the Parakeet engine: vocabulary parsing, the arg-max, text clean-up and the
// grouping of timed tokens into words and sentences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/argmax.h"
#include "engines/parakeet/parakeet_model.h"
#include "engines/parakeet/parakeet_timestamps.h"
#include "engines/parakeet/parakeet_vocabulary.h"

namespace {

using namespace sonorel;
using namespace sonorel::engines;
using namespace sonorel::engines::parakeet;

TEST(ParakeetVocabulary, ParsesLinesAsTheFormatSays) {
  const std::string text =
      "\xE2\x96\x81the 3\n"  // word-start mark becomes a space
      "a 1\n"
      "b 1\n"                  // same id: the later line wins
      "two  2\n"               // two spaces: the id part is empty, ignored
      "neg -4\n"               // negative: ignored
      "plus +5 extra parts\n"  // a leading '+' is accepted, further parts ignored
      "crlf 0\r\n"             // one CR before LF is dropped
      "<blk> 4\n"
      "<blk> 2\n"  // the last <blk> wins
      "lonely\n"
      "over 99999999999999999999999\n";  // not a u64: ignored
  auto v = ParakeetVocabulary::parse(text);
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->size(), 6u);
  const std::vector<std::string_view> expected{"crlf", "b", "<blk>", " the", "<blk>", "plus"};
  for (std::size_t id = 0; id < expected.size(); ++id) EXPECT_EQ((*v)[id], expected[id]) << id;
  EXPECT_EQ(v->blank_idx(), 2);
}

TEST(ParakeetVocabulary, SizesAndRefusals) {
  auto sparse = ParakeetVocabulary::parse("x 5");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->size(), 6u);
  EXPECT_EQ((*sparse)[0], "");  // ids 0-4 stay empty
  EXPECT_EQ((*sparse)[5], "x");
  EXPECT_FALSE(sparse->blank_idx());

  auto empty = ParakeetVocabulary::parse("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 1u);
  EXPECT_EQ((*empty)[0], "");

  // The fuzzer's slow input: a few short lines and one id far past them, out of order.
  auto far = ParakeetVocabulary::parse("<blk> 833192\na 0\nb\xE2\x96\x81 17\ncccccc 1000\nd 17\n");
  ASSERT_TRUE(far) << far.error();
  EXPECT_EQ(far->size(), 833193u);
  EXPECT_EQ(far->blank_idx(), 833192);
  const std::pair<std::size_t, std::string_view> ids[] = {
      {0, "a"}, {1, ""}, {17, "d"}, {1000, "cccccc"}, {833191, ""}, {833192, "<blk>"}, {833193, ""}};
  for (const auto& [id, text] : ids) EXPECT_EQ((*far)[id], text) << id;

  EXPECT_FALSE(ParakeetVocabulary::parse("a 0\n\xFF\xFE 1\n"));                 // not UTF-8
  EXPECT_FALSE(ParakeetVocabulary::parse("a 0\nhuge 18446744073709551615\n"));  // would need 2^64 entries
  EXPECT_TRUE(ParakeetVocabulary::parse("edge 1048576"));
  EXPECT_FALSE(ParakeetVocabulary::parse("edge 1048577"));
}

TEST(ArgMax, LaterIndexWinsTiesAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> values;
    std::optional<std::size_t> best;
  };
  const Case cases[] = {
      {{}, std::nullopt}, {{1, 3, 2}, 1},    {{3, 1, 3, 2}, 2},  // equal largest: the later one
      {{5, nan, 1}, 2},  // NaN moves on, and anything after it takes over from NaN
      {{5, 1, nan}, 2},   {{-1, -1, -1}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(argmax_last_wins(c.values), c.best);
}

TEST(ParakeetText, CleanUpRemovesAndNormalisesWhitespace) {
  const std::pair<const char*, const char*> cases[] = {
      {" Hello world .", "Hello world."},
      {" Hello  world", "Hello world"},  // the first of two spaces is followed by a non-word char
      {"a\tb", "a b"},                   // whitespace before a word char becomes a space
      {"end ", "end"},
      {" \xC2\xA0x", " x"},  // NBSP is whitespace: the leading space goes, NBSP becomes one
      {"caf\xC3\xA9 \xC3\xA9t\xC3\xA9", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"},  // é is a word character
      {"x ?", "x?"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_parakeet_text(in), out) << in;
}

RecognizedUtterance utterance(std::vector<std::string> tokens, std::vector<float> times, std::string text = "") {
  return {std::move(text), std::move(times), std::move(tokens)};
}

TEST(ParakeetTimestamps, TokenLevel) {
  auto u = utterance({" a", "b", " "}, {0.0f, 0.08f, 0.16f});
  auto s = convert_timestamps(u, TimestampLevel::Token);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2].text, " ");  // untrimmed, blank tokens included
  EXPECT_FLOAT_EQ(s[0].end, 0.08f);
  EXPECT_FLOAT_EQ(s[1].end, 0.16f);
  EXPECT_FLOAT_EQ(s[2].end, 0.21f);

  auto fewer_times = utterance({" a", "b", " c"}, {0.5f});
  ASSERT_EQ(convert_timestamps(fewer_times, TimestampLevel::Token).size(), 1u);
  EXPECT_FLOAT_EQ(convert_timestamps(fewer_times, TimestampLevel::Token)[0].end, 0.55f);
}

TEST(ParakeetTimestamps, WordsAndSentences) {
  // "Hi there. It costs 3.5 dollars" with a whitespace-only token inside "there".
  auto u = utterance({" Hi", " the", " ", "re", ".", " It", " costs", " 3.5", " dollars"},
                     {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  auto words = convert_timestamps(u, TimestampLevel::Word);
  std::vector<std::string> word_texts;
  for (const auto& w : words) word_texts.push_back(w.text);
  EXPECT_EQ(word_texts, (std::vector<std::string>{"Hi", "there.", "It", "costs", "3.5", "dollars"}));
  EXPECT_FLOAT_EQ(words[1].start, 0.1f);
  EXPECT_FLOAT_EQ(words[1].end, 0.5f);

  auto sentences = convert_timestamps(u, TimestampLevel::Sentence);
  ASSERT_EQ(sentences.size(), 3u);  // "3.5" ends a sentence of its own
  EXPECT_EQ(sentences[0].text, "Hi there.");
  EXPECT_EQ(sentences[1].text, "It costs 3.5");
  EXPECT_EQ(sentences[2].text, "dollars");
  EXPECT_FLOAT_EQ(sentences[2].start, 0.8f);
  EXPECT_FLOAT_EQ(sentences[2].end, 0.85f);

  auto no_mark = utterance({"\xE2\x96\x81one", " two"}, {0.0f, 1.0f});
  auto one = convert_timestamps(no_mark, TimestampLevel::Sentence);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, "one two");
  EXPECT_FLOAT_EQ(one[0].end, 1.05f);
}

TEST(ParakeetTimestamps, TextWithoutTokens) {
  auto u = utterance({}, {}, "  spoken  ");
  auto sentences = convert_timestamps(u, TimestampLevel::Sentence);
  ASSERT_EQ(sentences.size(), 1u);
  EXPECT_EQ(sentences[0].text, "  spoken  ");
  EXPECT_EQ(sentences[0].start, 0.0f);
  EXPECT_EQ(sentences[0].end, 0.0f);
  EXPECT_TRUE(convert_timestamps(u, TimestampLevel::Word).empty());
  EXPECT_TRUE(convert_timestamps(utterance({}, {}, " "), TimestampLevel::Sentence).empty());
  EXPECT_TRUE(convert_timestamps(utterance({" ", "\t"}, {0, 1}), TimestampLevel::Sentence).empty());
}

}  // namespace
