#pragma once
// Brings the size fields of a WAV file whose writer never finished (the process was killed, the
// machine went down) into line with the samples on disk: the data chunk is taken to run to the end
// of the file, a trailing partial frame is cut off, and the RIFF and data sizes are rewritten.
// Only the header is touched; the samples stay where they are.
//
//   auto repaired = repair_wav_header(path);
//   if (!repaired) log(repaired.error());
//   else use(repaired->frames, repaired->duration_seconds());
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace voxquill_lib::audio {

struct WavRepair {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t frames = 0;  // whole frames now declared
  bool changed = false;      // whether the file had to be changed

  double duration_seconds() const { return sample_rate == 0 ? 0.0 : static_cast<double>(frames) / sample_rate; }
};

// The error is a short text naming the path. Data past 4 GiB cannot be declared in the 32-bit
// fields; such a file keeps the "to the end of the file" placeholder, which readers accept.
std::expected<WavRepair, std::string> repair_wav_header(const std::filesystem::path& path);

}  // namespace voxquill_lib::audio
