#pragma once
// The interface's files, built into the program: path → Brotli-compressed bytes and MIME type.
// The table is generated at build time (tools/asset_embedder) and read-only for the life of the
// process.
//
//   AssetTable table(generated_entries());
//   if (auto asset = table.resolve(request_path)) {
//     auto bytes = table.decompress(*asset);   // std::expected<std::string, std::string>
//   }
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::desktop {

struct AssetEntry {
  std::string_view path;       // begins with "/"
  std::string_view mime_type;  // "text/html", "text/javascript", ...
  std::span<const std::byte> compressed;
  std::size_t size = 0;  // uncompressed size
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const AssetEntry> entries);

  // Exact lookup of a path that begins with "/"; null when absent.
  const AssetEntry* find(std::string_view path) const;

  // The serving rules: drop one trailing "/", percent-decode (invalid UTF-8 replaced), an empty
  // path means index.html; then try the path, the path + ".html", the path + "/index.html" and
  // finally index.html. Null only when the table holds no index.html either.
  const AssetEntry* resolve(std::string_view request_path) const;

  std::expected<std::string, std::string> decompress(const AssetEntry& entry) const;

  std::size_t size() const { return by_path_.size(); }

 private:
  std::unordered_map<std::string_view, const AssetEntry*> by_path_;
};

// Percent-decodes `text`; the decoded bytes are read as UTF-8 with every maximal invalid
// subsequence replaced by U+FFFD. A "%" not followed by two hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// `bytes` as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform::desktop
