/*
 * Finds the interface's files by request path and unpacks them. A path is stripped of a slash,
 * percent-decoded and repaired to valid UTF-8 before resolve tries its candidates in turn. The
 * lookup map holds views and pointers into the generated entries, so those must outlive the table.
 */
#include "platform/desktop/schemes/asset_table.h"

#include <brotli/decode.h>

#include "logging/clip.h"
#include "logging/log.h"

namespace platform::desktop {

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::asset_table");
  return log;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Lengths and the allowed range of the second byte follow the Unicode table of well-formed
    // sequences, so overlong forms, surrogates and values past U+10FFFF count as invalid.
    std::size_t need = 0;
    // Only the second byte's range ever narrows; later bytes always use 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
      if (j >= s.size() || byte(j) < min || byte(j) > max) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(s.substr(i, need + 1));
    } else {
      out += replacement;  // the maximal subpart [i, j) is replaced once
    }
    // After a failure j stands on the offending byte, which is read again as a possible start. For
    // E2 82 41, need is 2 and the loop stops at 41, giving one replacement followed by "A".
    i = j;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. "%2F" gives
    // 2 * 16 + 15 = 47, a slash.
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // UTF-8 is checked only once all escapes are decoded, since one character may span several, as
  // in "%C3%A9".
  return utf8_lossy(bytes);
}

AssetTable::AssetTable(std::span<const AssetEntry> entries) {
  by_path_.reserve(entries.size());
  // emplace keeps the first entry when a path occurs twice.
  for (const auto& entry : entries) by_path_.emplace(entry.path, &entry);
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

const AssetEntry* AssetTable::resolve(std::string_view request_path) const {
  // This runs before decoding, so an escaped slash at the end is kept: "/a%2F" becomes "/a/". A
  // bare "/" becomes empty and then "/index.html".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode_lossy(request_path);
  if (path.empty()) path = "index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');

  // "/docs" is tried as "/docs", "/docs.html" and "/docs/index.html", so an exact file wins over a
  // page of the same name.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const auto* entry = find(candidate)) return entry;
    logger()->debug("Asset {} not found", logging::clip(candidate));
  }
  return find("/index.html");
}

std::expected<std::string, std::string> AssetTable::decompress(const AssetEntry& entry) const {
  std::string out(entry.size, '\0');
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  std::size_t decoded = out.size();
  auto result =
      BrotliDecoderDecompress(entry.compressed.size(), reinterpret_cast<const uint8_t*>(entry.compressed.data()),
                              &decoded, reinterpret_cast<uint8_t*>(out.data()));
  // Output shorter than the recorded size counts as an error too, so callers never get a string
  // padded with zeros.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return std::unexpected("asset " + std::string(entry.path) + " does not decompress to its recorded size");
  }
  return out;
}

}  // namespace platform::desktop
