#pragma once
// The last conversion tier: hands any audio file to the `ffmpeg` program found on PATH and
// returns the 16 kHz mono 16-bit WAV it writes. The bytes are not checked here.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "audio/decode_error.h"

namespace voxquill_lib::audio {

// The text of the FfmpegNotFound error the interface shows to users without ffmpeg.
inline constexpr const char* kFfmpegNotInstalled =
    "FFmpeg is not installed. Install FFmpeg to convert audio formats for local transcription.";

// Runs ffmpeg without a shell, stdin from /dev/null, stdout and stderr drained as they arrive.
// Blocks until ffmpeg ends. Both temporary files are removed on every path.
std::expected<std::vector<std::uint8_t>, DecodeError> convert_with_ffmpeg(std::span<const std::uint8_t> audio);

}  // namespace voxquill_lib::audio
