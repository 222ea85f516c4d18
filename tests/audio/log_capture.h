/*
 * A sink joins the shared outputs when a LogCapture is built and leaves when it is destroyed, so a
 * test declares one before the calls it checks and queries it while it is alive. Records from
 * before that are not seen.
 */
#pragma once
// Collects "level|message" records of every logger while alive, with the transcription target
// lowered to debug so its detailed lines show.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "logging/log.h"

namespace voxquill_test {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    logging::outputs()->add_sink(sink_);
    logging::get("voxquill_lib::transcription")->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    // The level goes back to info whatever it was before the capture, so nested captures would
    // lose debug lines once the inner one ends.
    logging::get("voxquill_lib::transcription")->set_level(spdlog::level::info);
    logging::outputs()->remove_sink(sink_);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  bool has(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // Readers do not take the base sink's own mutex, so the vector needs this one on both sides.
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(lines_mutex);
      lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data(),
                                  spdlog::level::to_string_view(msg.level).size()) +
                      "|" + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace voxquill_test
