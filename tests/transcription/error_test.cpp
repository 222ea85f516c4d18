// Audio decode errors reach the interface as the transcription error of the same kind.
#include <gtest/gtest.h>

#include "audio/decode_error.h"
#include "transcription/error.h"

namespace va = voxquill_lib::audio;
namespace vt = voxquill_lib::transcription;

namespace {

TEST(TranscriptionErrorFromDecode, KeepsTheKindAndTheText) {
  struct Case {
    va::DecodeError in;
    const char* json;
    const char* display;
  } cases[] = {
      {va::DecodeError::audio_read("Failed to parse WAV: bad"),
       R"({"name":"AudioReadError","message":"Failed to parse WAV: bad"})",
       "Audio read error: Failed to parse WAV: bad"},
      {va::DecodeError::ffmpeg_not_found(
           "FFmpeg is not installed. Install FFmpeg to convert audio formats for local transcription."),
       R"({"name":"FfmpegNotFoundError","message":"FFmpeg is not installed. Install FFmpeg to convert audio formats for local transcription."})",
       "FFmpeg not found: FFmpeg is not installed. Install FFmpeg to convert audio formats for local transcription."},
  };
  for (const auto& c : cases) {
    const auto mapped = vt::TranscriptionError::from_decode(c.in);
    EXPECT_EQ(mapped.to_json().dump(), c.json);
    EXPECT_EQ(mapped.display(), c.display);
    // The audio layer's own log form reads the same as the transcription error's.
    EXPECT_EQ(c.in.display(), c.display);
  }
}

}  // namespace
