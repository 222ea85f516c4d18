/*
 * Looks up the lower-cased extension of the last path element in a fixed table, without opening
 * the file.
 */
#include "platform/desktop/schemes/mime_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace platform::desktop {

std::string_view mime_type_for(std::string_view path) {
  // The returned views point at string literals, so they stay valid after the call and do not
  // depend on the caller's path.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> types{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"avif", "image/avif"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/opus"},
      {"m4a", "audio/mp4"},
      {"flac", "audio/flac"},
      {"webm", "audio/webm"},
      {"mp4", "video/mp4"},
      {"wasm", "application/wasm"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
  }};
  auto slash = path.find_last_of('/');
  // Cutting at the last slash first keeps a dot in a folder name out of the search:
  // "/a.html/notes" has no extension.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Only the part after the last dot counts: "a.min.js" gives "js", ".html" gives "html", and
  // "name." gives an empty text that matches no entry.
  std::string ext(name.substr(dot + 1));
  // The parameter is unsigned because tolower is undefined for negative values, which bytes of
  // UTF-8 names can be as plain char.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [extension, type] : types) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace platform::desktop
