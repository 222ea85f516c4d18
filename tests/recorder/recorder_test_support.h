#pragma once
// Helpers shared by the recorder and capture tests: a log capture on the shared logging sink,
// and readers for the session file's header and samples.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include "logging/log.h"

#include "temp_dir.h"

namespace recorder_test {

using voxquill_test::TempDir;

// Collects every log line (at every level) while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
    sink_->set_pattern("[%n] [%l] %v");
    logging::outputs()->add_sink(sink_);
    for (const char* target :
         {"voxquill_lib::recorder::recorder", "voxquill_lib::recorder::commands", "voxquill_lib::recorder::wav_writer"})
      logging::get(target)->set_level(spdlog::level::trace);
  }
  ~LogCapture() { logging::outputs()->remove_sink(sink_); }

  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  bool contains(const std::string& text) const {
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Polls for `text` up to `timeout`.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (contains(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return contains(text);
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

inline std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint16_t v = 0;
  if (at + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 2);
  return v;
}

// The samples after the 44-byte header.
inline std::vector<float> samples_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> out;
  if (bytes.size() <= 44) return out;
  out.resize((bytes.size() - 44) / 4);
  std::memcpy(out.data(), bytes.data() + 44, out.size() * 4);
  return out;
}

}  // namespace recorder_test
