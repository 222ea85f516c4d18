#pragma once
// ParakeetVocabulary: the token table of vocab.txt ("<token> <id>" per line).
//
// Lines are split at every single space; the first part is the token, the second its id (an
// unsigned decimal, optionally with a leading '+'); other lines are ignored. U+2581 in a token
// becomes an ASCII space. "<blk>" names the blank id (last one wins). Ids are limited to
// kMaxTokenId: a damaged file with a huge id must not make us allocate a giant table.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonorel::engines::parakeet {

struct ParakeetVocabulary {
  static constexpr std::uint64_t kMaxTokenId = 1u << 20;

  std::vector<std::string> tokens;  // indexed by id; ids no line names stay empty
  std::optional<std::int32_t> blank_idx;

  // Parses the file's text. Fails (with the message) on text that is not UTF-8 or on an id above
  // kMaxTokenId. A missing "<blk>" is left to the caller.
  static std::expected<ParakeetVocabulary, std::string> parse(std::string_view text);
};

// Strict UTF-8 check (no overlongs, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace sonorel::engines::parakeet
