/*
 * Parses vocabulary text into a compact id table and looks token texts up in it. The parse checks
 * size and encoding first, then appends each token's text to one shared buffer and records its
 * place there, and last sorts the records and drops duplicate ids. Lookups depend on that final
 * order, since they search by bisection.
 */
#include "engines/parakeet/parakeet_vocabulary.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "engines/utf8.h"

namespace sonorel::engines::parakeet {
namespace {

constexpr std::string_view kWordStart = "\xE2\x96\x81";  // U+2581

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  // from_chars does not accept a '+', so it is removed by hand. "+7" gives 7, while "+", "++7" and
  // "7a" give nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;  // overflow
  return value;
}

// Appends the token with every word-start mark turned into an ASCII space.
void append_token(std::string& out, std::string_view token) {
  for (std::size_t i = 0; i < token.size();) {
    // Comparing at every byte cannot match in the middle of another character, because parse has
    // already checked the UTF-8 and 0xE2 is never a continuation byte.
    if (token.substr(i, kWordStart.size()) == kWordStart) {
      out.push_back(' ');
      i += kWordStart.size();
    } else {
      out.push_back(token[i++]);
    }
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto seq = utf8_sequence_at(text, i);
    // The zero test is needed on its own: `valid` is at least 1, so a width of 0 would pass the
    // second test and `i` would never advance.
    if (seq.width == 0 || seq.valid < seq.width) return false;
    i += seq.width;
  }
  return true;
}

std::expected<ParakeetVocabulary, std::string> ParakeetVocabulary::parse(std::string_view text) {
  // Offsets and lengths into the text buffer are stored in 32 bits.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return std::unexpected("vocabulary is 4 GiB or more");
  if (!is_valid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  ParakeetVocabulary vocab;
  // Tokens only get shorter (a 3-byte mark becomes one space), so the buffer never outgrows the text.
  vocab.texts_.reserve(text.size());
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      text.remove_prefix(nl + 1);
    } else {
      text = {};
    }
    auto sp = line.find(' ');
    if (sp == std::string_view::npos) continue;
    std::string_view token = line.substr(0, sp);
    std::string_view rest = line.substr(sp + 1);
    // The id ends at the next space, so "a 12 x" names id 12. Two spaces after the token leave an
    // empty id, and the line is skipped.
    auto id = parse_unsigned(rest.substr(0, rest.find(' ')));
    if (!id) continue;
    // Checked before the narrowing casts below. Unlike a malformed line, an id above the limit
    // fails the whole parse.
    if (*id > kMaxTokenId) {
      return std::unexpected(fmt::format("vocabulary id {} is above the limit of {}", *id, kMaxTokenId));
    }
    if (token == "<blk>") vocab.blank_idx_ = static_cast<std::int32_t>(*id);
    vocab.size_ = std::max<std::size_t>(vocab.size_, *id + 1);
    // Taken before the append, so that the growth of the buffer gives the token's length after
    // marks have shrunk.
    const auto offset = static_cast<std::uint32_t>(vocab.texts_.size());
    append_token(vocab.texts_, token);
    vocab.entries_.push_back(
        {static_cast<std::uint32_t>(*id), offset, static_cast<std::uint32_t>(vocab.texts_.size() - offset)});
  }
  auto& entries = vocab.entries_;
  const auto by_id = [](const Entry& a, const Entry& b) { return a.id < b.id; };
  // Real files list their ids in order: the check spares them the sort. The sort is stable so
  // that lines naming the same id stay in file order, and the later one wins.
  if (!std::is_sorted(entries.begin(), entries.end(), by_id)) std::stable_sort(entries.begin(), entries.end(), by_id);
  auto kept = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // Keeps the last entry of each run of equal ids: 3 "a", 3 "b", 5 "c" leaves "b" and "c". The
    // text of a dropped entry stays in the buffer, unreferenced.
    if (std::next(it) != entries.end() && std::next(it)->id == it->id) continue;
    *kept++ = *it;
  }
  entries.erase(kept, entries.end());
  return vocab;
}

std::string_view ParakeetVocabulary::operator[](std::size_t id) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& e, std::size_t wanted) { return e.id < wanted; });
  if (it == entries_.end() || it->id != id) return {};
  // The view points into this table's own buffer, so it must not outlive the vocabulary.
  return std::string_view(texts_).substr(it->offset, it->length);
}

}  // namespace sonorel::engines::parakeet
