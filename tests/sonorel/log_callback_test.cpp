/*
 * Sends lines through two loggers and checks where they end up. `collect` is registered together
 * with a vector of records as its user data, so a test can log first and inspect the entries
 * afterwards. The callback is state shared by both loggers, so the tests hold a guard that puts
 * the default output back even when an ASSERT returns early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/logger.h"
#include "sonorel/log.h"

namespace {

// Keeps std::string copies, so the entries don't depend on the callback's pointers staying valid
// after it returns, and comparisons look at text rather than addresses.
struct Record {
  sonorel::LogLevel level;
  std::string target;
  std::string message;
};

void collect(sonorel::LogLevel level, const char* target, const char* message, void* user_data) {
  static_cast<std::vector<Record>*>(user_data)->push_back({level, target, message});
}

// Puts the default back whatever a test does.
struct RestoreDefault {
  ~RestoreDefault() { sonorel::set_log_callback(nullptr, nullptr); }
};

constexpr sonorel::Logger model_log("sonorel::engines::parakeet::model");
constexpr sonorel::Logger ort_log("sonorel::ort");

}  // namespace

TEST(LogCallback, RecordsArriveWithTheirTargetLevelAndUserData) {
  RestoreDefault restore;
  std::vector<Record> first;
  std::vector<Record> second;
  sonorel::set_log_callback(&collect, &first);
  model_log.trace("Logits shape: {}, vocab_size: {}", "[1, 1, 1, 1030]", 1025);
  ort_log.warn("[{}] {}", "Session", "fallback");
  // Replaces the function and its user data together: the next line lands only in `second`, and
  // `first` stays at two records.
  sonorel::set_log_callback(&collect, &second);
  model_log.info("Loaded vocabulary with {} tokens, blank_idx={}", 1025, 1024);

  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].level, sonorel::LogLevel::Trace);
  EXPECT_EQ(first[0].target, "sonorel::engines::parakeet::model");
  EXPECT_EQ(first[0].message, "Logits shape: [1, 1, 1, 1030], vocab_size: 1025");
  EXPECT_EQ(first[1].level, sonorel::LogLevel::Warn);
  EXPECT_EQ(first[1].target, "sonorel::ort");
  EXPECT_EQ(first[1].message, "[Session] fallback");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].level, sonorel::LogLevel::Info);
  EXPECT_EQ(second[0].message, "Loaded vocabulary with 1025 tokens, blank_idx=1024");
}

TEST(LogCallback, WithoutACallbackInfoAndAboveGoToStandardError) {
  RestoreDefault restore;
  std::vector<Record> replaced;
  sonorel::set_log_callback(&collect, &replaced);
  sonorel::set_log_callback(nullptr, nullptr);  // back to the default

  // Capturing starts before the first log call; the exact comparison below also proves that the
  // trace and debug lines were dropped.
  testing::internal::CaptureStderr();
  model_log.trace("per-step detail");
  model_log.debug("dropping the model");
  model_log.info("Loading model from {}...", "/m/encoder-model.onnx");
  ort_log.log(sonorel::LogLevel::Error, "cannot open {}", "x.onnx");
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(err,
            "[info] sonorel::engines::parakeet::model: Loading model from /m/encoder-model.onnx...\n"
            "[error] sonorel::ort: cannot open x.onnx\n");
}
