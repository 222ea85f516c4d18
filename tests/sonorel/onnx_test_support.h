#pragma once
// Shared by the ONNX engine tests: fixture locations, sample builders and a log capture.
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "sonorel/log.h"

namespace onnx_test {

inline std::filesystem::path fixture(const std::string& family, const std::string& name) {
  return std::filesystem::path(VOXQUILL_FIXTURE_ONNX_ROOT) / (family + "-fixtures") / name;
}

// A 440 Hz tone: ordinary audio, every sample within [-amplitude, amplitude].
inline std::vector<float> tone(std::size_t samples, float amplitude = 0.5f) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 16000.0f);
  }
  return out;
}

// Collects the engines' records ("level|message") while alive, through sonorel's log callback.
class LogCapture {
 public:
  LogCapture() { sonorel::set_log_callback(&LogCapture::on_log, this); }
  ~LogCapture() { sonorel::set_log_callback(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) const {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static void on_log(sonorel::LogLevel level, const char*, const char* message, void* user_data) {
    static constexpr const char* kNames[] = {"trace", "debug", "info", "warn", "error"};
    auto* self = static_cast<LogCapture*>(user_data);
    std::lock_guard lock(self->mutex_);
    self->lines_.push_back(std::string(kNames[static_cast<int>(level)]) + "|" + message);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace onnx_test
