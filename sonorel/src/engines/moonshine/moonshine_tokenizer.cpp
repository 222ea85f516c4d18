/*
 * Turns the text of a tokenizer.json into an id-to-text table plus a list of special ids, and uses
 * both to turn generated ids back into text. Loading reads the whole file into memory and hands it
 * to the parser, which fails unless it finds at least one usable vocabulary entry. Decoding first
 * joins the raw bytes of the tokens and repairs UTF-8 only afterwards, because one character may
 * be spread over several byte tokens.
 */
#include "engines/moonshine/moonshine_tokenizer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engines/utf8.h"
#include "log/logger.h"

namespace sonorel::engines::moonshine {
namespace {

constexpr std::string_view kWordStart = "\xE2\x96\x81";    // U+2581
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

constexpr Logger logger("sonorel::engines::moonshine::tokenizer");

MoonshineError tokenization(std::string message) {
  return MoonshineError(MoonshineErrorKind::Tokenization, std::move(message));
}

// Returns 0 to 15, or -1 for a character that is not a hex digit, so callers must test the sign
// before using the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "<0xNN>" -> the byte NN.
std::optional<unsigned char> byte_token(std::string_view text) {
  // The length test comes first, so the reads of text[3] and text[4] below stay in range.
  if (text.size() != 6 || !text.starts_with("<0x") || !text.ends_with(">")) return std::nullopt;
  const char a = text[3];
  const char b = text[4];
  // A plus sign followed by one hex digit also counts as a byte: "<0x+A>" gives 10.
  if (a == '+') {
    int lo = hex_digit(b);
    if (lo < 0) return std::nullopt;
    return static_cast<unsigned char>(lo);
  }
  int hi = hex_digit(a);
  int lo = hex_digit(b);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<unsigned char>(hi * 16 + lo);
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The valid prefix of a sequence is replaced as a whole (one U+FFFD per maximal subpart).
    const auto seq = utf8_sequence_at(bytes, i);
    if (seq.width > 0 && seq.valid == seq.width) {
      out.append(bytes.substr(i, seq.width));
    } else {
      out.append(kReplacement);
    }
    // A bad sequence advances by its valid part too, so the loop ends only if that part is at
    // least one byte long.
    i += seq.valid;
  }
  return out;
}

std::expected<MoonshineTokenizer, MoonshineError> MoonshineTokenizer::parse(std::string_view text) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(tokenization(fmt::format("Failed to parse tokenizer JSON: {}", e.what())));
  }
  MoonshineTokenizer tokenizer;
  if (doc.is_object()) {
    auto model = doc.find("model");
    if (model != doc.end() && model->is_object()) {
      auto vocab = model->find("vocab");
      // The object's members iterate in ascending byte order of their names, so the later
      // name wins when two carry the same id.
      if (vocab != model->end() && vocab->is_object()) {
        for (const auto& [name, id] : vocab->items()) {
          // Negative, fractional and non-numeric ids are skipped without an error.
          if (!id.is_number_unsigned()) continue;
          tokenizer.id_to_token[static_cast<std::uint32_t>(id.get<std::uint64_t>())] = name;
        }
      }
    }
  }
  // A missing model, a missing vocab and a vocab without usable ids all end in this one error.
  if (tokenizer.id_to_token.empty()) return std::unexpected(tokenization("No vocabulary found in tokenizer.json"));
  logger.info("Loaded {} tokens from vocabulary", tokenizer.id_to_token.size());
  if (doc.is_object()) {
    auto added = doc.find("added_tokens");
    if (added != doc.end() && added->is_array()) {
      for (const auto& entry : *added) {
        if (!entry.is_object()) continue;
        auto special = entry.find("special");
        auto id = entry.find("id");
        if (special == entry.end() || !special->is_boolean() || !special->get<bool>()) continue;
        if (id == entry.end() || !id->is_number_unsigned()) continue;
        // Special tokens usually stay in id_to_token as well; this list is what keeps them out of
        // decoded text.
        tokenizer.special_ids.push_back(static_cast<std::uint32_t>(id->get<std::uint64_t>()));
      }
    }
  }
  logger.debug("Found {} special tokens", tokenizer.special_ids.size());
  return tokenizer;
}

std::expected<MoonshineTokenizer, MoonshineError> load_moonshine_tokenizer(const std::filesystem::path& directory) {
  const auto path = directory / "tokenizer.json";
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return std::unexpected(MoonshineError(MoonshineErrorKind::TokenizerNotFound, path.string()));
  }
  logger.info("Loading tokenizer from {}...", fmt::format("{:?}", path.string()));
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(tokenization(fmt::format("Failed to open tokenizer: {}", std::strerror(errno))));
  std::string text;
  // Read in blocks rather than all at once; a directory or unreadable file fails here.
  char block[8192];
  // The last block is usually short: read() then fails, but gcount() still holds its size. A file
  // of 10000 bytes gives 8192, then 1808, then 0, which ends the loop.
  while (file.read(block, sizeof block) || file.gcount() > 0)
    text.append(block, static_cast<std::size_t>(file.gcount()));
  // Reaching the end of the file sets eofbit and failbit but not badbit, so only a real read error
  // is reported here.
  if (file.bad()) return std::unexpected(tokenization(fmt::format("Failed to parse tokenizer JSON: read error")));
  return MoonshineTokenizer::parse(text);
}

std::string decode_moonshine_tokens(const MoonshineTokenizer& tokenizer, std::span<const std::int64_t> ids) {
  std::string bytes;
  for (auto raw : ids) {
    // Ids narrow to the table's 32-bit key type, so -1 is looked up as 4294967295.
    const auto id = static_cast<std::uint32_t>(static_cast<std::uint64_t>(raw));
    if (std::find(tokenizer.special_ids.begin(), tokenizer.special_ids.end(), id) != tokenizer.special_ids.end())
      continue;
    auto it = tokenizer.id_to_token.find(id);
    if (it == tokenizer.id_to_token.end()) continue;
    std::string_view text = it->second;
    if (auto byte = byte_token(text)) {
      // The bytes of "<0xC3>" and "<0xA9>" meet in this buffer and form one "é".
      bytes.push_back(static_cast<char>(*byte));
      continue;
    }
    for (std::size_t i = 0; i < text.size();) {
      // substr() shortens its result near the end of the text, so the comparison cannot read past
      // it.
      if (text.substr(i, kWordStart.size()) == kWordStart) {
        bytes.push_back(' ');
        i += kWordStart.size();
      } else {
        bytes.push_back(text[i++]);
      }
    }
  }
  std::string text = utf8_lossy(bytes);
  // A word-start mark on the first token leaves a space in front: "▁Hello" and "▁world" give "
  // Hello world", then "Hello world".
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

}  // namespace sonorel::engines::moonshine
