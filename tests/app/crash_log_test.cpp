/*
 * Starts the probe in one failure mode after another and checks what it leaves behind: the signal
 * that ended it, the text on standard error and the entries in voxquill-crash.log. The failing has
 * to happen in a child, because it ends the process. A test passes its temporary folder as TMPDIR
 * through crash(), so the log starts out absent unless the test puts something there first.
 * parse_crash_log turns the file into Entry values and reports a broken layout as a test failure,
 * so the tests can go straight to counts and fields.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using voxquill_test::ChildResult;
using voxquill_test::read_file;
using voxquill_test::run_child;
using voxquill_test::TempDir;
using voxquill_test::write_file;

// One parsed log entry; `backtrace` holds every line between the head line and the closing dashes.
struct Entry {
  long long seconds = -1;
  std::string thread, location, message;
  std::string backtrace;
};

// Splits the crash log into entries; every entry must be closed by "-----".
std::vector<Entry> parse_crash_log(const std::string& text) {
  static const std::regex head(R"(^\[(\d+)\] thread=(.*) location=(.*) message=(.*)\n)");
  std::vector<Entry> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\n-----\n", pos);
    // The newline before the dashes belongs to the search, so dashes inside a line do not end an
    // entry.
    if (end == std::string::npos) {
      ADD_FAILURE() << "entry without its closing line: " << text.substr(pos);
      break;
    }
    // The `+ 1` keeps the newline that ends the last line, which the head pattern needs when no
    // backtrace follows and which the line count in the tests relies on.
    std::string block = text.substr(pos, end + 1 - pos);
    std::smatch m;
    // A match further in would mean stray text before the head, so only position 0 is accepted.
    if (!std::regex_search(block, m, head) || m.position(0) != 0) {
      ADD_FAILURE() << "malformed entry: " << block;
      break;
    }
    entries.push_back({std::stoll(m[1]), m[2], m[3], m[4], block.substr(m.length(0))});
    // Seven characters: the two newlines and five dashes.
    pos = end + 7;
  }
  return entries;
}

ChildResult crash(const TempDir& tmp, const char* mode) {
  return run_child({SHELLCORE_PROBE, mode}, {{"TMPDIR", tmp.path().string()}});
}

// Reads the location that the probe prints just before it calls fatal(); empty when the probe
// printed none.
std::string expected_location(const ChildResult& run) {
  auto at = run.out.find("expected-location=");
  if (at == std::string::npos) return "";
  // 18 is the length of "expected-location=".
  auto start = at + 18;
  return run.out.substr(start, run.out.find('\n', start) - start);
}

TEST(CrashLog, EachKindOfFailureLeavesOneWellFormedEntryAndAborts) {
  struct Case {
    const char* mode;
    const char* thread;
    const char* message;          // a prefix for signals, whose message carries the address
    const char* location;         // "probe" when the probe prints where it called fatal()
    const char* previous_report;  // what the runtime's own handler adds, if anything
  };
  const Case cases[] = {
      {"fatal", "main", "Recorder state lost", "probe", nullptr},
      {"fatal-empty", "main", "Unknown panic payload", "probe", nullptr},
      {"fatal-long", "main", "xxxxxxxxxxxxxxxx", "probe", nullptr},  // cut, still one line
      {"fatal-named-thread", "fn-key", "listener lost its tap", "shellcore_probe.cpp", nullptr},
      {"throw-int-thread", "unnamed thread", "Unknown panic payload", "<unknown>:0:0",
       "terminate called after throwing an instance of 'int'"},
      {"throw-named-thread", "audio-worker", "device vanished", "<unknown>:0:0",
       "terminate called after throwing an instance of 'std::runtime_error'"},
      {"segv", "main", "fatal signal SIGSEGV at address 0x0", "<unknown>:0:0", nullptr},
      {"segv-unnamed-thread", "unnamed thread", "fatal signal SIGSEGV at address 0x0", "<unknown>:0:0", nullptr},
      {"overflow", "main", "fatal signal SIGSEGV", "<unknown>:0:0", nullptr},
      {"abort", "main", "fatal signal SIGABRT", "<unknown>:0:0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir tmp;
    // The clock is read on both sides of the run, as the entry's time in whole seconds can only be
    // bounded.
    long long before = std::time(nullptr);
    auto run = crash(tmp, c.mode);
    long long after = std::time(nullptr);
    // Even a segmentation fault has to end in SIGABRT, not in its own signal.
    EXPECT_EQ(run.term_signal, SIGABRT) << run.err;

    auto entries = parse_crash_log(read_file(tmp / "voxquill-crash.log"));
    ASSERT_EQ(entries.size(), 1u) << run.err;
    const Entry& e = entries[0];
    EXPECT_GE(e.seconds, before);
    EXPECT_LE(e.seconds, after);
    EXPECT_EQ(e.thread, c.thread);
    EXPECT_TRUE(e.message.starts_with(c.message)) << e.message;
    // The fatal-long mode sends 10004 characters, so this bound shows that the message was cut.
    EXPECT_LE(e.message.size(), 2048u);
    if (std::string(c.location) == "probe")
      EXPECT_EQ(e.location, expected_location(run));
    else
      EXPECT_NE(e.location.find(c.location), std::string::npos) << e.location;
    EXPECT_TRUE(std::regex_match(e.location, std::regex(R"(.+:\d+:\d+)"))) << e.location;
    EXPECT_GE(std::count(e.backtrace.begin(), e.backtrace.end(), '\n'), 2) << e.backtrace;

    // Rebuilt from the parsed entry, so the file and standard error must agree on every field.
    std::string panic = "[panic] thread=" + e.thread + " location=" + e.location + " message=" + e.message + "\n";
    auto at = run.err.find(panic);
    ASSERT_NE(at, std::string::npos) << run.err;
    // Searching from `at` also checks the order: the runtime's text has to follow the panic line.
    if (c.previous_report) EXPECT_NE(run.err.find(c.previous_report, at), std::string::npos) << run.err;
  }
}

TEST(CrashLog, BacktraceOfAFatalCallPointsIntoTheSource) {
  TempDir tmp;
  crash(tmp, "fatal");
  auto entries = parse_crash_log(read_file(tmp / "voxquill-crash.log"));
  ASSERT_EQ(entries.size(), 1u);
  const std::string& trace = entries[0].backtrace;
  EXPECT_TRUE(std::regex_search(trace, std::regex(R"(# main at .*shellcore_probe\.cpp:\d+)"))) << trace;
  EXPECT_EQ(trace.find("crash_log.cpp"), std::string::npos) << "the hook's own frames are left out\n" << trace;
}

TEST(CrashLog, EntriesAccumulateOverRunsInAPrivateFile) {
  TempDir tmp;
  crash(tmp, "fatal");
  crash(tmp, "segv");
  crash(tmp, "throw-int-thread");
  auto entries = parse_crash_log(read_file(tmp / "voxquill-crash.log"));
  // Three separate processes wrote here, so each has to append and none may truncate.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].message, "Recorder state lost");
  EXPECT_TRUE(entries[1].message.starts_with("fatal signal SIGSEGV"));
  EXPECT_EQ(entries[2].message, "Unknown panic payload");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "voxquill-crash.log").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CrashLog, PreviouslyInstalledHandlersRunAfterTheReport) {
  for (auto [mode, previous] : {std::pair{"chain-fatal", "previous terminate hook ran\n"},
                                std::pair{"chain-segv", "previous SIGSEGV handler ran\n"}}) {
    SCOPED_TRACE(mode);
    TempDir tmp;
    auto run = crash(tmp, mode);
    EXPECT_EQ(run.term_signal, SIGABRT);
    auto panic = run.err.find("[panic] thread=main");
    auto chained = run.err.find(previous);
    ASSERT_NE(panic, std::string::npos) << run.err;
    ASSERT_NE(chained, std::string::npos) << run.err;
    EXPECT_LT(panic, chained);
    EXPECT_EQ(parse_crash_log(read_file(tmp / "voxquill-crash.log")).size(), 1u);
  }
}

TEST(CrashLog, APlantedSymbolicLinkIsNotFollowed) {
  TempDir tmp;
  write_file(tmp / "victim", "untouched\n");
  fs::create_symlink(tmp / "victim", tmp / "voxquill-crash.log");
  auto run = crash(tmp, "fatal");
  EXPECT_EQ(run.term_signal, SIGABRT);
  EXPECT_NE(run.err.find("[panic] thread=main"), std::string::npos) << run.err;
  // A hook that followed the link would have added its entry to the victim.
  EXPECT_EQ(read_file(tmp / "victim"), "untouched\n");
  EXPECT_TRUE(fs::is_symlink(tmp / "voxquill-crash.log"));
}

TEST(CrashLog, AFileOwnedBySomeoneElseIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TempDir tmp;
  write_file(tmp / "voxquill-crash.log", "someone else's\n");
  ASSERT_EQ(::chown((tmp / "voxquill-crash.log").c_str(), 65534, 65534), 0);
  auto run = crash(tmp, "fatal");
  EXPECT_EQ(run.term_signal, SIGABRT);
  EXPECT_NE(run.err.find("[panic] thread=main"), std::string::npos);
  // Root can write to the file whatever its mode, so permission bits are not what keeps the text
  // unchanged.
  EXPECT_EQ(read_file(tmp / "voxquill-crash.log"), "someone else's\n");
}

TEST(CrashLog, AFailureBeforeTheHookIsInstalledOnlyReportsOnStandardError) {
  TempDir tmp;
  // This mode calls fatal() before install_crash_log_hook(), so no log may appear.
  auto run = crash(tmp, "fatal-before-install");
  EXPECT_EQ(run.term_signal, SIGABRT);
  EXPECT_NE(run.err.find("too early"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(tmp / "voxquill-crash.log"));
}

}  // namespace
