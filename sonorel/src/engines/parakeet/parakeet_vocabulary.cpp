#include "engines/parakeet/parakeet_vocabulary.h"

#include <charconv>

#include <fmt/format.h>

#include "engines/utf8.h"

namespace sonorel::engines::parakeet {
namespace {

constexpr std::string_view kWordStart = "\xE2\x96\x81";  // U+2581

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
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

std::string replace_word_start(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size();) {
    if (token.substr(i, kWordStart.size()) == kWordStart) {
      out.push_back(' ');
      i += kWordStart.size();
    } else {
      out.push_back(token[i++]);
    }
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto seq = utf8_sequence_at(text, i);
    if (seq.width == 0 || seq.valid < seq.width) return false;
    i += seq.width;
  }
  return true;
}

std::expected<ParakeetVocabulary, std::string> ParakeetVocabulary::parse(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  ParakeetVocabulary vocab;
  std::vector<std::pair<std::uint64_t, std::string>> entries;
  std::uint64_t largest = 0;
  bool any = false;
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
    auto id = parse_unsigned(rest.substr(0, rest.find(' ')));
    if (!id) continue;
    if (*id > kMaxTokenId) {
      return std::unexpected(fmt::format("vocabulary id {} is above the limit of {}", *id, kMaxTokenId));
    }
    if (token == "<blk>") vocab.blank_idx = static_cast<std::int32_t>(*id);
    largest = any ? std::max(largest, *id) : *id;
    any = true;
    entries.emplace_back(*id, replace_word_start(token));
  }
  vocab.tokens.resize(any ? largest + 1 : 1);
  for (auto& [id, token] : entries) vocab.tokens[id] = std::move(token);
  return vocab;
}

}  // namespace sonorel::engines::parakeet
