/*
 * Builds timed segments in layers: each token is paired with its time, tokens are joined into
 * words, and words into sentences. Word output also passes through the sentence grouping and is
 * then flattened, so both levels see the same words. The helpers keep no shared state; each layer
 * takes the vectors of the one below, which carry the times upward, so a word or sentence starts
 * with its first member and ends with its last.
 */
#include "engines/parakeet/parakeet_timestamps.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace sonorel::engines::parakeet {
namespace {

constexpr std::string_view kWordStart = "\xE2\x96\x81";  // U+2581
constexpr float kLastTokenSeconds = 0.05f;

struct TimedToken {
  std::size_t position;
  std::string text;
  float start;
  float end;
  bool blank;
};

struct TimedWord {
  std::string text;
  std::vector<TimedToken> tokens;
  float start;
  float end;
};

struct TimedSentence {
  std::string text;
  std::vector<TimedWord> words;
  float start;
  float end;
};

// Unicode White_Space, in UTF-8, at the start of `s`; returns its length or 0.
std::size_t whitespace_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  static constexpr std::string_view kMultiByte[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto ws : kMultiByte) {
    if (s.starts_with(ws)) return ws.size();
  }
  return 0;
}

std::size_t whitespace_before_end(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    // The match must cover the whole suffix. For " a" the two-byte suffix starts with a space, but
    // whitespace_at returns 1, not 2, so the 'a' is not cut off. Three bytes are enough because no
    // listed encoding is longer.
    if (whitespace_at(s.substr(s.size() - len)) == len) return len;
  }
  return 0;
}

std::string trim(std::string_view s) {
  while (auto n = whitespace_at(s)) s.remove_prefix(n);
  while (auto n = whitespace_before_end(s)) s.remove_suffix(n);
  return std::string(s);
}

std::vector<TimedToken> timed_tokens(const RecognizedUtterance& u) {
  // Tokens without a time, or times without a token, are left out when the two lists differ in
  // length.
  const std::size_t count = std::min(u.tokens.size(), u.timestamps.size());
  std::vector<TimedToken> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float start = u.timestamps[i];
    // Looks at the full list of times, not at `count`. With two tokens and times 0.0, 0.4, 0.9 the
    // second token ends at 0.9; with only 0.0 and 0.4 it ends at 0.45.
    const float end = i + 1 < u.timestamps.size() ? u.timestamps[i + 1] : start + kLastTokenSeconds;
    out.push_back({i, u.tokens[i], start, end, trim(u.tokens[i]).empty()});
  }
  return out;
}

void close_word(std::vector<TimedToken>& current, std::vector<TimedWord>& words) {
  // group_words calls this before every token that starts a word, so the first call finds nothing
  // to close.
  if (current.empty()) return;
  std::string text;
  for (const auto& token : current) {
    std::string_view piece = token.text;
    // Takes one leading mark or space off each piece. A token holding nothing but U+2581 is not
    // blank to trim, so it can open a word and lend it its start time.
    if (piece.starts_with(kWordStart)) {
      piece.remove_prefix(kWordStart.size());
    } else if (piece.starts_with(' ')) {
      piece.remove_prefix(1);
    }
    text += piece;
  }
  text = trim(text);
  if (!text.empty()) {
    // Both times are read before the push, which moves `current` away.
    const float start = current.front().start;
    const float end = current.back().end;
    words.push_back({std::move(text), std::move(current), start, end});
  }
  // Also drops the tokens of a word whose text came out empty; otherwise they would run into the
  // next word.
  current.clear();
}

std::vector<TimedWord> group_words(std::vector<TimedToken> tokens) {
  std::vector<TimedWord> words;
  std::vector<TimedToken> current;
  for (auto& token : tokens) {
    // A blank token neither breaks nor extends a word: " he", " ", "llo" still give "hello".
    if (token.blank) continue;
    if (std::string_view(token.text).starts_with(' ') || std::string_view(token.text).starts_with(kWordStart)) {
      close_word(current, words);
    }
    current.push_back(std::move(token));
  }
  // No later token closes the last word, so it is closed here.
  close_word(current, words);
  return words;
}

std::optional<TimedSentence> make_sentence(std::vector<TimedWord> words) {
  if (words.empty()) return std::nullopt;
  std::string text;
  for (const auto& word : words) {
    if (word.text.empty()) continue;
    // Word texts are already trimmed, so one space between them rebuilds the sentence.
    if (!text.empty()) text += ' ';
    text += word.text;
  }
  if (text.empty()) return std::nullopt;
  const float start = words.front().start;
  const float end = words.back().end;
  return TimedSentence{std::move(text), std::move(words), start, end};
}

std::vector<TimedSentence> group_sentences(const RecognizedUtterance& u) {
  std::vector<TimedSentence> sentences;
  if (u.tokens.empty() || u.timestamps.empty()) {
    // Without tokens or times the whole text becomes one sentence with no words: sentence_segments
    // then returns a single segment from 0 to 0, word_segments returns nothing.
    if (!trim(u.text).empty()) sentences.push_back({u.text, {}, 0.0f, 0.0f});
    return sentences;
  }
  auto words = group_words(timed_tokens(u));
  if (words.empty()) return sentences;
  std::vector<TimedWord> current;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // "Hi", "there.", "Bye" give the sentences "Hi there." and "Bye"; the second closes because
    // its word is the last.
    const bool ends = words[i].text.find_first_of(".?!") != std::string::npos || i + 1 == words.size();
    current.push_back(words[i]);
    if (ends) {
      if (auto s = make_sentence(std::move(current))) sentences.push_back(std::move(*s));
      current.clear();
    }
  }
  if (sentences.empty()) {
    if (auto s = make_sentence(std::move(words))) sentences.push_back(std::move(*s));
  }
  return sentences;
}

}  // namespace

std::vector<TranscriptSegment> word_segments(const RecognizedUtterance& utterance) {
  std::vector<TranscriptSegment> out;
  for (const auto& sentence : group_sentences(utterance)) {
    for (const auto& word : sentence.words) {
      if (!trim(word.text).empty()) out.push_back({word.start, word.end, word.text});
    }
  }
  return out;
}

std::vector<TranscriptSegment> sentence_segments(const RecognizedUtterance& utterance) {
  std::vector<TranscriptSegment> out;
  for (const auto& sentence : group_sentences(utterance)) {
    if (!trim(sentence.text).empty()) out.push_back({sentence.start, sentence.end, sentence.text});
  }
  return out;
}

std::vector<TranscriptSegment> convert_timestamps(const RecognizedUtterance& utterance, TimestampLevel level) {
  switch (level) {
    case TimestampLevel::Word:
      return word_segments(utterance);
    case TimestampLevel::Sentence:
      return sentence_segments(utterance);
    case TimestampLevel::Token:
      break;
  }
  // Token level ends up here after the break. It keeps blank tokens and the untrimmed token text,
  // unlike the other two levels.
  std::vector<TranscriptSegment> out;
  for (const auto& token : timed_tokens(utterance)) out.push_back({token.start, token.end, token.text});
  return out;
}

}  // namespace sonorel::engines::parakeet
