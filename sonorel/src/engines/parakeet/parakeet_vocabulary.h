#pragma once
// ParakeetVocabulary: the token table of vocab.txt ("<token> <id>" per line).
//
// Lines are split at every single space; the first part is the token, the second its id (an
// unsigned decimal, optionally with a leading '+'); other lines are ignored. U+2581 in a token
// becomes an ASCII space. "<blk>" names the blank id (last one wins). The table has (largest id + 1)
// entries; ids no line names read as empty. Ids are limited to kMaxTokenId.
//
// The table keeps only the ids that lines name (sorted, texts in one buffer) and looks an id up
// by binary search, so neither the parse nor the memory grows with the ids a file skips: a damaged
// file naming one huge id costs what its few lines cost.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonorel::engines::parakeet {

class ParakeetVocabulary {
 public:
  static constexpr std::uint64_t kMaxTokenId = 1u << 20;

  // Parses the file's text. Fails (with the message) on text that is not UTF-8, on an id above
  // kMaxTokenId or on text of 4 GiB or more. A missing "<blk>" is left to the caller.
  static std::expected<ParakeetVocabulary, std::string> parse(std::string_view text);

  // Entries in the table: the largest id named plus one, at least 1.
  std::size_t size() const { return size_; }
  // The text of `id`; empty for ids no line names and for ids at or past size().
  std::string_view operator[](std::size_t id) const;
  std::optional<std::int32_t> blank_idx() const { return blank_idx_; }

 private:
  struct Entry {
    std::uint32_t id;
    std::uint32_t offset;  // into texts_
    std::uint32_t length;
  };
  std::string texts_;
  std::vector<Entry> entries_;  // ascending ids, one entry per id
  std::size_t size_ = 1;
  std::optional<std::int32_t> blank_idx_;
};

// Strict UTF-8 check (no overlongs, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace sonorel::engines::parakeet
