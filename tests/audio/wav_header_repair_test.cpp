// Repairing the header of a session file whose writer never finished, against real files.
#include "audio/wav_header_repair.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/wav_writer.h"
#include "recorder_test_support.h"

namespace {

using recorder_test::read_bytes;
using recorder_test::TempDir;
using recorder_test::u32_at;
using voxquill_lib::audio::repair_wav_header;
using voxquill_lib::audio::WavWriter;

// A finished 32-bit float session file of `frames` frames, then its sizes and tail overwritten as
// an abrupt end leaves them.
std::filesystem::path session_file(const std::filesystem::path& path, std::uint16_t channels, std::size_t frames,
                                   std::uint32_t declared_data, std::size_t extra_bytes) {
  {
    // The inner scope destroys the writer, which finalizes the file, before the header is
    // overwritten. Otherwise the writer could put correct sizes back over the damaged ones.
    auto writer = WavWriter::create(path, 48000, channels);
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 100) / 100.0f;
    EXPECT_TRUE(writer->write_samples_f32(samples));
  }
  // Opening for both reading and writing keeps the existing contents; out alone would truncate the
  // file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  auto put = [&](std::streamoff at, std::uint32_t v) {
    file.seekp(at);
    file.write(reinterpret_cast<const char*>(&v), 4);
  };
  // The placeholder goes into both fields unchanged, since adding 36 would wrap it. A real size
  // gets the 36 header bytes that follow the RIFF size field: 480 mono frames declare 1920 and
  // 1956.
  put(4, declared_data == WavWriter::kPlaceholder ? declared_data : declared_data + 36);
  put(40, declared_data);
  file.seekp(0, std::ios::end);
  for (std::size_t i = 0; i < extra_bytes; ++i) file.put('\x7f');
  return path;
}

// Each case damages a file, repairs it and expects both sizes to match the whole frames present.
// In the third case a stereo frame takes 8 bytes, so 100 frames plus 6 stray bytes must shrink
// from 850 bytes to 844.
TEST(WavHeaderRepair, SizesFollowTheWholeFramesOnDisk) {
  struct Case {
    const char* what;
    std::uint16_t channels;
    std::size_t frames;
    std::uint32_t declared;
    std::size_t partial;  // bytes of a frame cut in the middle
    bool changed;
  };
  const Case cases[] = {
      {"never patched (placeholder sizes)", 1, 4800, WavWriter::kPlaceholder, 0, true},
      {"patched a second before the end, then more samples", 2, 9600, 4800 * 8, 0, true},
      {"a frame cut in the middle is dropped", 2, 100, WavWriter::kPlaceholder, 6, true},
      {"already exact: left as it is", 1, 480, 480 * 4, 0, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = session_file(dir.path() / "take.wav", c.channels, c.frames, c.declared, c.partial);
    // Read after the damage but before the repair, so it still holds any partial frame. The
    // comparison at the end runs over the shorter repaired data and stays within both buffers.
    const auto before = read_bytes(path);
    auto repaired = repair_wav_header(path);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(repaired->frames, c.frames);
    EXPECT_EQ(repaired->channels, c.channels);
    EXPECT_DOUBLE_EQ(repaired->duration_seconds(), static_cast<double>(c.frames) / 48000);
    EXPECT_EQ(repaired->changed, c.changed);
    const auto after = read_bytes(path);
    const std::uint32_t data = static_cast<std::uint32_t>(c.frames * c.channels * 4);
    // The length on disk is checked as well as the fields, because a cut frame has to be removed
    // from the file and not just left undeclared.
    ASSERT_EQ(after.size(), 44u + data);
    EXPECT_EQ(u32_at(after, 40), data);
    EXPECT_EQ(u32_at(after, 4), data + 36);
    // The samples themselves are never touched.
    EXPECT_TRUE(std::equal(after.begin() + 44, after.end(), before.begin() + 44));
  }
}

TEST(WavHeaderRepair, WhatIsNotAWavFileIsRefusedUntouched) {
  TempDir dir;
  auto path = dir.path() / "notes.wav";
  { std::ofstream(path) << "not a RIFF file at all, but long enough to have a header"; }
  const auto before = read_bytes(path);
  auto refused = repair_wav_header(path);
  ASSERT_FALSE(refused);
  // The error has to name the file, so that a message seen alone tells which recording was
  // refused.
  EXPECT_NE(refused.error().find(path.string()), std::string::npos) << refused.error();
  EXPECT_EQ(read_bytes(path), before);
  // A missing file is reported as an error too.
  EXPECT_FALSE(repair_wav_header(dir.path() / "missing.wav"));
}

}  // namespace
