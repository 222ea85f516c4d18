#pragma once
// Helpers shared by the whisper tests: fixture paths, audio, damaged copies of a model file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace whisper_test {

inline std::filesystem::path random_model() {
  return WHISPER_FIXTURE_RANDOM;
}
inline std::filesystem::path phrase_model() {
  return WHISPER_FIXTURE_PHRASE;
}

// A quiet 440 Hz tone with a little noise; the fixtures ignore or scramble it anyway.
inline std::vector<float> tone(double seconds) {
  std::vector<float> s(static_cast<std::size_t>(seconds * 16000.0));
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < s.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const float noise = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.02f;
    s[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 16000.0)) + noise;
  }
  return s;
}

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void put_u32(std::string& bytes, std::size_t offset, std::uint32_t v) {
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// Byte offsets in the fixture files (legacy layout: magic, 11 hyper-parameters, mel filter
// sizes and 80x201 floats, then the vocabulary count and tokens).
constexpr std::size_t kHparamOffset = 4;
constexpr std::size_t kFtypeOffset = kHparamOffset + 10 * 4;
constexpr std::size_t kMelOffset = kHparamOffset + 11 * 4;
constexpr std::size_t kVocabOffset = kMelOffset + 8 + 80 * 201 * 4;

using voxquill_test::TempDir;

}  // namespace whisper_test
