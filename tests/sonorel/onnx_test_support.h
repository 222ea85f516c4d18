#pragma once
// Shared by the ONNX engine tests: fixture locations, sample builders and a log capture.
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "logging/log.h"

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

// Collects formatted records ("level|message") while alive.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) {
        voxquill::log::outputs()->add_sink(sink_);
        for (const char* target : {"sonorel::engines::parakeet::model", "sonorel::engines::moonshine::model",
                                   "sonorel::engines::moonshine::engine", "sonorel::engines::moonshine::tokenizer"}) {
            voxquill::log::get(target)->set_level(spdlog::level::trace);
        }
    }
    ~LogCapture() { voxquill::log::outputs()->remove_sink(sink_); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->lines_mutex);
        return sink_->lines;
    }
    bool contains(const std::string& text) const {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex lines_mutex;
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_mutex);
            lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + "|" +
                            std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace onnx_test
