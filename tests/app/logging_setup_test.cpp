/*
 * Runs the probe's logging modes in a child and compares its standard output with voxquill.log in
 * a folder that the test chooses. log_in starts the child in its plain logging mode or in one the
 * test names, lines_of cuts the captured text and line_shape takes one line apart. The file is
 * read after the child has exited, so nothing is still being written to it.
 */
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using voxquill_test::read_file;
using voxquill_test::run_child;
using voxquill_test::TempDir;
using voxquill_test::write_file;

// Groups 1 to 6 are date and time, 7 the target, 8 the level and 9 the message.
const std::regex line_shape(R"(^\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\]\[([^\]]+)\]\[([A-Z]+)\] (.*)$)");

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without its newline still counts, and empty text gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the probe in a time zone far from UTC, so local time would show.
voxquill_test::ChildResult log_in(const fs::path& dir, const char* mode = "log") {
  return run_child({SHELLCORE_PROBE, mode, dir.string()}, {{"TZ", "Asia/Kolkata"}});
}

TEST(LoggingSetup, WritesTheSameUtcLineToStandardOutputAndTheFile) {
  TempDir scratch;
  // Neither level exists yet, so setup has to create both.
  const fs::path dir = scratch / "logs/nested";
  std::time_t before = std::time(nullptr);
  auto run = log_in(dir);
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  struct Expected {
    const char* target;
    const char* level;
    const char* message;
  };
  const Expected expected[] = {
      {"voxquill_lib::recorder::commands", "INFO", "Starting recording"},
      {"voxquill_lib::recorder::commands", "WARN", "Falling back to the default device"},
      {"voxquill_lib::recorder::commands", "ERROR", "Stream failed: device vanished"},
      {"sonorel::engines::parakeet::model", "INFO", "Model loaded"},
  };
  auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), std::size(expected)) << run.out;  // DEBUG and TRACE dropped
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, line_shape)) << lines[i];
    EXPECT_EQ(m[7], expected[i].target);
    EXPECT_EQ(m[8], expected[i].level);
    EXPECT_EQ(m[9], expected[i].message);
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    // timegm reads the fields as UTC. A stamp in the child's local time, 5 h 30 min ahead, would
    // come out 19800 seconds too late and fail the upper bound.
    std::time_t stamped = ::timegm(&tm);
    EXPECT_GE(stamped, before) << lines[i];
    EXPECT_LE(stamped, after) << lines[i];
  }
  EXPECT_EQ(read_file(dir / "voxquill.log"), run.out);
}

TEST(LoggingSetup, DeletesOnlyALogLargerThan40000BytesAtStart) {
  struct Case {
    std::optional<std::size_t> existing;
    bool kept;
  };
  // The limit is tested on both sides: 40000 bytes stay and 40001 go.
  const Case cases[] = {{std::nullopt, false}, {39'999, true}, {40'000, true}, {40'001, false}, {250'000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing ? std::to_string(*c.existing) : "no file");
    TempDir scratch;
    const std::string old_content = c.existing ? std::string(*c.existing, 'o') : "";
    if (c.existing) write_file(scratch / "voxquill.log", old_content);
    auto run = log_in(scratch.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string content = read_file(scratch / "voxquill.log");
    // A kept log comes first with the new lines appended; a deleted one leaves just this run's
    // output.
    EXPECT_EQ(content, (c.kept ? old_content : std::string()) + run.out);
  }
}

TEST(LoggingSetup, RecordsFromManyThreadsStayWholeLines) {
  TempDir scratch;
  auto run = log_in(scratch.path(), "log-many");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& text : {run.out, read_file(scratch / "voxquill.log")}) {
    auto lines = lines_of(text);
    // Four fixed records, then 8 threads with 200 each: 1604 lines.
    EXPECT_EQ(lines.size(), 4u + 8u * 200u);
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, line_shape)) << line;
  }
}

TEST(LoggingSetup, FailsWhenTheFolderCannotBeCreated) {
  TempDir scratch;
  write_file(scratch / "taken", "a file where the folder should be");
  // A path below a regular file cannot be created, even by root.
  auto run = log_in(scratch / "taken/logs");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("setup failed: cannot create the log folder"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());
}

}  // namespace
