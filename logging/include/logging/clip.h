#pragma once
// Input echoed back in an error message or a log line is clipped, so that a 50 MB argument
// never turns into a 50 MB message:
//
//   clip("short")           → "short"
//   clip(<50 MB of text>)   → "<its first 200 characters>… (52428800 bytes)"
//
// Characters are UTF-8 code points; the cut never splits one.
#include <cstddef>
#include <string>
#include <string_view>

namespace logging {

inline constexpr std::size_t clip_characters = 200;

std::string clip(std::string_view text);

}  // namespace logging
