/*
 * Checks WavWriter by reading the file back from disk, often while the writer is still open, and
 * comparing header fields and samples with what was written. A hand-moved clock drives the
 * periodic header patch, and a lowered file size limit makes real writes fail part-way. The header
 * is 44 bytes and each sample is a 4-byte float, so the expected sizes are 44 + 4 * samples, with
 * the data size at offset 40 and the RIFF size at offset 4.
 */
#include "audio/wav_writer.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "recorder_test_support.h"

namespace {

using voxquill_lib::audio::WavWriter;
using namespace recorder_test;
using namespace std::chrono_literals;

// A monotonic clock the test moves by hand.
struct ManualClock {
  // The time point is shared, so the function handed to the writer sees each later advance; a
  // plain copy would stay frozen at the start.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1000s);
  WavWriter::Clock fn() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::milliseconds d) const { *now += d; }
};

// Limits how large this process may make a file, for the length of a scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the writer can report. It stays ignored after the scope ends.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lim = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

// Neighbouring samples differ by 0.0001, so a lost or shifted sample shows up in a comparison.
// Different start values tell buffers apart.
std::vector<float> ramp(std::size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i) * 1e-4f;
  return v;
}

TEST(WavWriter, HeaderIsCompleteWithPlaceholdersAtCreation) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint32_t byte_rate;
    std::uint16_t block_align;
  };
  // The byte rate is rate * channels * 4, so 48000 Hz stereo gives 384000, and a frame takes 8
  // bytes.
  for (const auto& c : {Case{16000, 1, 64000, 4}, Case{48000, 2, 384000, 8}}) {
    TempDir dir;
    auto path = dir.path() / "a.wav";
    auto writer = WavWriter::create(path, c.rate, c.channels);
    ASSERT_TRUE(writer) << writer.error().message();
    // The writer is still open here, so the whole header must have reached the disk during create.
    auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16u);
    EXPECT_EQ(u16_at(bytes, 20), 3u);
    EXPECT_EQ(u16_at(bytes, 22), c.channels);
    EXPECT_EQ(u32_at(bytes, 24), c.rate);
    EXPECT_EQ(u32_at(bytes, 28), c.byte_rate);
    EXPECT_EQ(u16_at(bytes, 32), c.block_align);
    EXPECT_EQ(u16_at(bytes, 34), 32u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32_at(bytes, 40), 0xFFFFFFFFu);
  }
}

TEST(WavWriter, FinalizeWithoutSamplesDeclaresAnEmptyChunk) {
  TempDir dir;
  auto path = dir.path() / "a.wav";
  auto writer = WavWriter::create(path, 16000, 1);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->finalize());
  auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 44u);
  // With no data the RIFF size counts just the 36 header bytes after its own field.
  EXPECT_EQ(u32_at(bytes, 4), 36u);
  EXPECT_EQ(u32_at(bytes, 40), 0u);
}

TEST(WavWriter, CreateFailsWithTheSystemError) {
  TempDir dir;
  auto writer = WavWriter::create(dir.path() / "missing" / "a.wav", 16000, 1);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), std::errc::no_such_file_or_directory);
}

TEST(WavWriter, ConvertsIntegerSamplesToFloats) {
  TempDir dir;
  auto path = dir.path() / "a.wav";
  {
    auto writer = WavWriter::create(path, 16000, 1);
    ASSERT_TRUE(writer);
    const std::int16_t i16[] = {-32768, 32767, 0};
    const std::uint16_t u16[] = {0, 32767, 32768, 65535};
    ASSERT_TRUE(writer->write_samples_i16(i16));
    ASSERT_TRUE(writer->write_samples_u16(u16));
    ASSERT_TRUE(writer->finalize());
  }
  auto samples = samples_of(read_bytes(path));
  ASSERT_EQ(samples.size(), 7u);
  // Signed samples are divided by 32767, so -32768 lands slightly below -1. Unsigned ones map
  // 0..65535 onto -1..1; no integer hits zero, and the two middle values fall 1/65535 to either
  // side of it.
  const float expected[] = {-32768.0f / 32767.0f,
                            1.0f,
                            0.0f,
                            -1.0f,
                            (32767.0f / 65535.0f) * 2.0f - 1.0f,
                            (32768.0f / 65535.0f) * 2.0f - 1.0f,
                            1.0f};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(samples[i], expected[i]) << i;
  EXPECT_NEAR(samples[0], -1.0000305f, 1e-7);
  EXPECT_NEAR(samples[4], -0.0000152588f, 1e-9);
  EXPECT_NEAR(samples[5], 0.0000152588f, 1e-9);
}

TEST(WavWriter, PatchesTheHeaderAtMostOnceASecondAndRetriesAfterAFailure) {
  TempDir dir;
  auto path = dir.path() / "a.wav";
  ManualClock clock;
  auto writer = WavWriter::create(path, 16000, 1, clock.fn());
  ASSERT_TRUE(writer);
  auto buffer = ramp(256);

  clock.advance(900ms);
  ASSERT_TRUE(writer->write_samples_f32(buffer));
  EXPECT_EQ(u32_at(read_bytes(path), 40), 0xFFFFFFFFu) << "0.9 s after creation: no patch";

  // Exactly one second since creation is enough for a patch. It covers both buffers, 512 samples
  // or 2048 bytes.
  clock.advance(100ms);
  ASSERT_TRUE(writer->write_samples_f32(buffer));
  auto bytes = read_bytes(path);
  EXPECT_EQ(u32_at(bytes, 40), 512u * 4);
  EXPECT_EQ(u32_at(bytes, 4), 512u * 4 + 36);
  EXPECT_EQ(bytes.size(), 44u + 512 * 4) << "the patch flushed what it declares";

  clock.advance(500ms);
  ASSERT_TRUE(writer->write_samples_f32(buffer));
  EXPECT_EQ(u32_at(read_bytes(path), 40), 512u * 4) << "0.5 s after the patch: none";

  // A patch that cannot flush fails, keeps the old time point and is retried by the next buffer
  // however soon it comes.
  {
    // The limit of 2192 bytes leaves 100 beyond the last patch, while the two buffers not yet on
    // disk need 2048. The clock then stands 1.1 s after that patch, so this write attempts another
    // one.
    FileSizeLimit limit(44 + 512 * 4 + 100);
    clock.advance(600ms);
    auto failed = writer->write_samples_f32(buffer);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::errc::file_too_large);
    // The old size is still declared, so the header never promises samples that failed to reach
    // the file.
    EXPECT_EQ(u32_at(read_bytes(path), 40), 512u * 4);
  }
  // Only 10 ms pass, so a patch here shows that the failed attempt did not restart the one-second
  // wait.
  clock.advance(10ms);
  ASSERT_TRUE(writer->write_samples_f32(buffer));
  bytes = read_bytes(path);
  // The buffer whose patch failed was written and counted; the retry declares it too.
  EXPECT_EQ(u32_at(bytes, 40), 1280u * 4);
  EXPECT_EQ(bytes.size(), 44u + 1280 * 4);
  auto samples = samples_of(bytes);
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], buffer[i % 256]) << i;

  // Measured from the retry this is 0.9 s, too early for a patch. Measured from the last patch
  // before the failure it would be 2.01 s, and the header would declare 1536 samples.
  clock.advance(900ms);
  ASSERT_TRUE(writer->write_samples_f32(buffer));
  EXPECT_EQ(u32_at(read_bytes(path), 40), 1280u * 4) << "the retried patch reset the time point";
}

TEST(WavWriter, CountsSamplesNotFramesAndKeepsCountingAfterFinalize) {
  TempDir dir;
  auto path = dir.path() / "a.wav";
  auto writer = WavWriter::create(path, 48000, 2);
  ASSERT_TRUE(writer);
  auto frames = ramp(1024);  // 512 stereo frames
  ASSERT_TRUE(writer->write_samples_f32(frames));
  EXPECT_EQ(writer->samples_written(), 1024u);
  // The duration divides by rate * channels: 1024 / 96000 is about 0.0107 s, the length of 512
  // frames at 48 kHz.
  EXPECT_FLOAT_EQ(writer->duration_seconds(), 1024.0f / 96000.0f);
  ASSERT_TRUE(writer->finalize());
  auto first = read_bytes(path);
  ASSERT_TRUE(writer->finalize());
  EXPECT_EQ(read_bytes(path), first) << "finalizing twice changes nothing";

  // finalize does not close the writer: samples added afterwards follow the earlier ones, and the
  // next finalize declares them all.
  ASSERT_TRUE(writer->write_samples_f32(frames));
  ASSERT_TRUE(writer->finalize());
  auto bytes = read_bytes(path);
  EXPECT_EQ(u32_at(bytes, 40), 2048u * 4);
  EXPECT_EQ(bytes.size(), 44u + 2048 * 4);
}

TEST(WavWriter, DroppingTheWriterFinalizesIt) {
  TempDir dir;
  auto path = dir.path() / "a.wav";
  {
    auto writer = WavWriter::create(path, 16000, 1);
    ASSERT_TRUE(writer);
    // No finalize call follows; leaving the scope must write out the samples and both sizes.
    ASSERT_TRUE(writer->write_samples_f32(ramp(3000)));
  }
  auto bytes = read_bytes(path);
  EXPECT_EQ(bytes.size(), 44u + 3000 * 4);
  EXPECT_EQ(u32_at(bytes, 40), 3000u * 4);
  EXPECT_EQ(u32_at(bytes, 4), 3000u * 4 + 36);
}

// The two fields saturate separately. At 0xFFFFFFFF - 35 data bytes the RIFF size would be 2^32
// and is capped, while the data size still fits and stays exact. In the last row a wrapped data
// size would read 12 bytes.
TEST(WavWriter, SizeFieldsSaturateInsteadOfWrappingPastFourGibibytes) {
  struct Case {
    std::uint64_t data;
    std::uint32_t riff;
    std::uint32_t size;
  };
  const Case cases[] = {
      {0, 36, 0},
      {4000, 4036, 4000},
      {0xFFFFFFFFull - 36, 0xFFFFFFFFu, 0xFFFFFFFFu - 36},
      {0xFFFFFFFFull - 35, 0xFFFFFFFFu, 0xFFFFFFFFu - 35},  // the RIFF size would pass 32 bits
      {0xFFFFFFFFull, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {0x100000000ull, 0xFFFFFFFFu, 0xFFFFFFFFu},  // wrapping would declare 0 bytes
      {0x100000004ull * 3, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    auto [riff, size] = WavWriter::size_fields(c.data);
    EXPECT_EQ(riff, c.riff) << c.data;
    EXPECT_EQ(size, c.size) << c.data;
  }
}

// A write that fails part-way leaves neither the buffer's count nor any of its bytes behind, so
// later buffers stay aligned and the header stays exact.
TEST(WavWriter, AFailedWriteLeavesNoPartOfItsBuffer) {
  TempDir dir;
  auto path = dir.path() / "a.wav";
  auto writer = WavWriter::create(path, 16000, 1);
  ASSERT_TRUE(writer);
  auto first = ramp(1000, 0.5f);
  ASSERT_TRUE(writer->write_samples_f32(first));
  {
    // Room for the counted samples and 1.5 more samples: the big buffer reaches the file partly,
    // ending in the middle of a sample.
    FileSizeLimit limit(44 + 1000 * 4 + 8192 + 6);
    auto failed = writer->write_samples_f32(ramp(5000, -0.5f));
    ASSERT_FALSE(failed);
  }
  EXPECT_EQ(writer->samples_written(), 1000u);
  auto later = ramp(300, 0.25f);
  // The limit is lifted by now, so this buffer must land right after the first 1000 samples.
  // Leftover bytes from the failed one would shift it or make the file longer than 5244 bytes.
  ASSERT_TRUE(writer->write_samples_f32(later));
  ASSERT_TRUE(writer->finalize());

  auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 44u + 1300 * 4);
  EXPECT_EQ(u32_at(bytes, 40), 1300u * 4);
  auto samples = samples_of(bytes);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(samples[i], first[i]) << i;
  for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(samples[1000 + i], later[i]) << i;
}

// The failed buffer never reached the file; the counted bytes still waiting in memory are kept.
TEST(WavWriter, AFailedWriteKeepsCountedBytesStillInMemory) {
  TempDir dir;
  auto path = dir.path() / "a.wav";
  auto writer = WavWriter::create(path, 16000, 1);
  ASSERT_TRUE(writer);
  auto a = ramp(2048, 0.1f);
  auto b = ramp(2048, 0.2f);
  ASSERT_TRUE(writer->write_samples_f32(a));
  ASSERT_TRUE(writer->write_samples_f32(b));  // a reaches the file, b waits in memory
  {
    // The file may grow to 11236 bytes, but a and b together need 16428, so b cannot be written
    // out in full while the limit holds.
    FileSizeLimit limit(44 + 2048 * 4 + 3000);
    ASSERT_FALSE(writer->write_samples_f32(ramp(100, -0.3f)));
  }
  auto c = ramp(10, 0.3f);
  ASSERT_TRUE(writer->write_samples_f32(c));
  ASSERT_TRUE(writer->finalize());
  auto samples = samples_of(read_bytes(path));
  // 2048 + 2048 + 10: both counted buffers and the later one are there, and the 100 samples of the
  // failed write are not.
  ASSERT_EQ(samples.size(), 4106u);
  for (std::size_t i = 0; i < 2048; ++i) ASSERT_EQ(samples[i], a[i]);
  for (std::size_t i = 0; i < 2048; ++i) ASSERT_EQ(samples[2048 + i], b[i]);
  for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ(samples[4096 + i], c[i]);
}

}  // namespace
