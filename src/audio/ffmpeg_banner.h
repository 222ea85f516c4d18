#pragma once
// ffmpeg starts its error output with its version and build banner ("ffmpeg version 5.1 …",
// "  built with …", "  configuration: --prefix=/usr …", "  libavutil 57. …"): a dozen lines that
// say nothing about what went wrong and would fill a toast. This drops that banner and keeps the
// lines that follow it.
//
//   auto shown = audio::without_ffmpeg_banner(stderr_text);   // "x.audio: Invalid data found …"
#include <string>
#include <string_view>

namespace voxquill_lib::audio {

// The text after the banner: the first line when it starts with "ffmpeg version " and the
// indented lines right after it are removed. Text without a banner comes back unchanged.
std::string without_ffmpeg_banner(std::string_view text);

}  // namespace voxquill_lib::audio
