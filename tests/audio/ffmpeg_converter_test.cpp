// The ffmpeg tier, against fake ffmpeg programs on PATH and against the real one.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/decode_to_engine_samples.h"
#include "audio/ffmpeg_converter.h"
#include "log_capture.h"
#include "wav_fixture.h"

namespace fs = std::filesystem;
namespace va = voxquill_lib::audio;
using namespace voxquill_test;

namespace {

// Gives each test its own PATH and temporary directory, restored afterwards.
class FfmpegTier : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("voxquill-ffmpeg-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "tmp");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    old_tmp_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (old_tmp_)
      ::setenv("TMPDIR", old_tmp_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    fs::remove_all(root_);
  }

  // Installs `body` as the only ffmpeg on PATH (a POSIX shell script).
  void fake_ffmpeg(const std::string& body) {
    auto path = root_ / "bin" / "ffmpeg";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
  }
  std::size_t temp_files_left() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(root_ / "tmp"), fs::directory_iterator()));
  }

  fs::path root_;
  std::string old_path_;
  std::optional<std::string> old_tmp_;
};

const std::vector<std::uint8_t> kNotWav = {'f', 'L', 'a', 'C', 0, 1, 2, 3};

}  // namespace

TEST_F(FfmpegTier, PassesTheFixedArgumentsAndReturnsWhatFfmpegWrote) {
  // Checks its own argument vector, that stdin is empty and that the input holds our bytes,
  // then writes a marker into the output file (argument 10).
  fake_ffmpeg(R"SH(
[ "$#" = 10 ] || { echo "argc $#" >&2; exit 3; }
[ "$1 $3 $4 $5 $6 $7 $8 $9" = "-i -ar 16000 -ac 1 -c:a pcm_s16le -y" ] || { echo "args $*" >&2; exit 3; }
case "$2" in */.tmp??????.audio) ;; *) echo "input name $2" >&2; exit 3;; esac
case "${10}" in */.tmp??????.wav) ;; *) echo "output name ${10}" >&2; exit 3;; esac
[ -f "${10}" ] && [ ! -s "${10}" ] || { echo "output not empty" >&2; exit 3; }
printf 'fLaC\000\001\002\003' | /usr/bin/cmp -s - "$2" || { echo "input differs" >&2; exit 3; }
[ -z "$(/bin/cat)" ] || { echo "stdin not empty" >&2; exit 3; }
printf 'converted\377bytes' > "${10}"
)SH");
  auto out = voxquill_lib::audio::convert_with_ffmpeg(kNotWav);
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(std::string(out->begin(), out->end()),
            "converted\xFF"
            "bytes");
  EXPECT_EQ(temp_files_left(), 0u);
}

TEST_F(FfmpegTier, FailuresCarryStderrAndLeaveNoTempFiles) {
  struct Case {
    const char* script;
    va::DecodeError error;
  };
  std::vector<Case> cases = {
      {"echo 'Invalid data found when processing input' >&2; printf 'bad \\377 byte' >&2; exit 1",
       va::DecodeError::audio_read(
           "FFmpeg conversion failed: Invalid data found when processing input\nbad \xEF\xBF\xBD byte")},
      // The version and build banner is dropped; the error lines after it are kept.
      {"printf 'ffmpeg version 5.1.9 Copyright (c) 2000-2025 the FFmpeg developers\\n  built with gcc 12\\n"
       "  configuration: --prefix=/usr --enable-gpl\\n  libavutil      57. 28.100 / 57. 28.100\\n"
       "x.audio: Invalid data found when processing input\\n' >&2; exit 1",
       va::DecodeError::audio_read("FFmpeg conversion failed: x.audio: Invalid data found when processing input\n")},
      {"kill -9 $$", va::DecodeError::audio_read("FFmpeg conversion failed: ")},
      {"/bin/rm -f \"${10}\"; exit 0",
       va::DecodeError::audio_read("Failed to read converted audio: No such file or directory")},
  };
  for (const auto& c : cases) {
    fake_ffmpeg(c.script);
    auto out = voxquill_lib::audio::convert_with_ffmpeg(kNotWav);
    ASSERT_FALSE(out.has_value()) << c.script;
    EXPECT_EQ(out.error(), c.error) << out.error().display();
    EXPECT_EQ(temp_files_left(), 0u) << c.script;
  }
}

TEST_F(FfmpegTier, AChattyFfmpegDoesNotDeadlock) {
  // 8 MB on stderr and 8 MB on stdout, far beyond a pipe's buffer, before writing the result.
  fake_ffmpeg(R"SH(
/usr/bin/head -c 8000000 /dev/zero | /usr/bin/tr '\0' 'e' >&2
/usr/bin/head -c 8000000 /dev/zero | /usr/bin/tr '\0' 'o'
printf 'ok' > "${10}"
)SH");
  auto out = voxquill_lib::audio::convert_with_ffmpeg(kNotWav);
  ASSERT_TRUE(out.has_value()) << out.error().display().substr(0, 200);
  EXPECT_EQ(std::string(out->begin(), out->end()), "ok");
}

TEST_F(FfmpegTier, WithoutFfmpegTheUserIsToldToInstallIt) {
  ::setenv("PATH", (root_ / "bin").c_str(), 1);  // empty folder
  LogCapture logs;
  for (const auto& input : {kNotWav, std::vector<std::uint8_t>{}}) {
    auto out = va::decode_to_engine_samples(input);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind(), va::DecodeError::Kind::FfmpegNotFound);
    EXPECT_EQ(out.error().message(),
              "FFmpeg is not installed. Install FFmpeg to convert audio formats for local transcription.");
  }
  EXPECT_EQ(temp_files_left(), 0u);
  // Tier 2's parse failure is logged, then dropped in favour of tier 3.
  EXPECT_TRUE(logs.has("error|[Sinc Converter] failed to parse WAV file: file is too short for a RIFF header"));
  EXPECT_TRUE(
      logs.has("warning|[Audio Conversion] tier 2: in-process sinc audio conversion failed (Audio read "
               "error: Failed to parse WAV file: file is too short for a RIFF header), falling back to tier 3 "
               "(FFmpeg)"));
}

TEST_F(FfmpegTier, RealFfmpegConvertsWhatTheInProcessTierRefuses) {
  ASSERT_EQ(std::system("command -v ffmpeg >/dev/null"), 0) << "ffmpeg must be installed for this test";
  // 24-bit and 8-bit PCM, a rate below 2000 Hz, and a compressed file made by ffmpeg itself.
  WavShape s24;
  s24.bits = 24;
  s24.sample_rate = 44100;
  WavShape s8;
  s8.bits = 8;
  s8.sample_rate = 8000;
  std::vector<std::uint8_t> flac;
  {
    auto flac_path = root_ / "tone.flac";
    std::string cmd = "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -y '" +
                      flac_path.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(flac_path, std::ios::binary);
    flac.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t samples;
  } cases[] = {
      {"24-bit", make_wav(s24, std::vector<std::uint8_t>(44100 * 3, 0)), 16000},
      {"8-bit", make_wav(s8, std::vector<std::uint8_t>(8000, 128)), 16000},
      {"1999 Hz", float_wav(1999, 1, sine(100, 1999, 1999)), 16000},
      {"flac", flac, 8000},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    auto out = va::decode_to_engine_samples(c.bytes);
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().display();
    // What ffmpeg wrote is read as a 16 kHz mono 16-bit file.
    EXPECT_TRUE(logs.has("debug|[Extract Samples] WAV spec: 16000 Hz, 1 channels, 16 bits, Int format")) << c.name;
    EXPECT_NEAR(static_cast<double>(out->samples.size()), static_cast<double>(c.samples), 32.0) << c.name;
  }
  EXPECT_EQ(temp_files_left(), 0u);
}
