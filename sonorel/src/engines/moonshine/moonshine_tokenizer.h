#pragma once
// MoonshineTokenizer: the id-to-text table of a Moonshine model's tokenizer.json, and the decoding
// of generated ids back into text.
//
//   auto tokenizer = load_moonshine_tokenizer(dir);          // reads dir/tokenizer.json
//   std::string text = decode_moonshine_tokens(*tokenizer, ids);
//
// Only model.vocab (token text -> id) and added_tokens (entries with "special": true) are read.
// Byte tokens "<0xNN>" contribute one raw byte; U+2581 becomes a space; invalid UTF-8 is replaced
// by U+FFFD; exactly one leading space is removed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sonorel/moonshine.h"

namespace sonorel::engines::moonshine {

struct MoonshineTokenizer {
  std::unordered_map<std::uint32_t, std::string> id_to_token;
  std::vector<std::uint32_t> special_ids;

  // Parses the JSON text; the error message is the Tokenization message.
  static std::expected<MoonshineTokenizer, MoonshineError> parse(std::string_view json);
};

std::expected<MoonshineTokenizer, MoonshineError> load_moonshine_tokenizer(const std::filesystem::path& directory);

std::string decode_moonshine_tokens(const MoonshineTokenizer& tokenizer, std::span<const std::int64_t> ids);

// Lossy UTF-8: each maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace sonorel::engines::moonshine
