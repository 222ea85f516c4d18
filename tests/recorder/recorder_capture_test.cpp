// Recording sessions against the private PulseAudio daemon: real devices, real streams, exact
// samples through the FIFO-fed source.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <future>

#include <gtest/gtest.h>

#include <asio/post.hpp>  // fake_app.h posts without including it

#include "fake_app.h"
#include "pulse_test_support.h"
#include "recorder/commands.h"
#include "recorder/recorder.h"
#include "recorder_test_support.h"

// POSIX leaves the declaration of environ to the program. The crash test passes it to posix_spawn
// so that the probe runs in the same environment as the test, and so reaches the same daemon.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace recorder_test;
using pulse_test::env;
using voxquill_lib::dispatch::Json;
using voxquill_lib::recorder::RecorderState;

// Dividing by 32768, a power of two, is exact in float, so tests may compare whole recordings with
// ==: -32768 becomes -1.0 and 16384 becomes 0.5, while 32767 stays just below 1.0.
std::vector<float> as_floats(const std::vector<std::int16_t>& in) {
  std::vector<float> out;
  for (auto s : in) out.push_back(static_cast<float>(s) / 32768.0f);
  return out;
}

// The last non-empty line of a tool's output (sox puts its warnings first).
std::string last_line(const std::string& out) {
  std::string line, last;
  // The added newline closes an unterminated last line, so "warning\n4000" and "warning\n4000\n"
  // both give "4000". Blank lines leave `last` alone, and empty output gives an empty string.
  for (char c : out + "\n") {
    if (c == '\n') {
      if (!line.empty()) last = line;
      line.clear();
    } else {
      line += c;
    }
  }
  return last;
}

TEST(RecorderCapture, ChoosesDevicesAndFormatOnTheRealServer) {
  REQUIRE_PULSE();
  TempDir dir;
  RecorderState recorder;
  auto names = recorder.enumerate_devices();
  ASSERT_TRUE(names) << names.error();
  auto has = [&](const std::string& n) { return std::find(names->begin(), names->end(), n) != names->end(); };
  EXPECT_TRUE(has(env("VOXQUILL_TEST_PULSE_PIPE_NAME")));
  EXPECT_TRUE(has(env("VOXQUILL_TEST_PULSE_SINE_NAME")));
  // A monitor source plays back what an output is playing; it must not be offered as a recording
  // device.
  EXPECT_FALSE(has(env("VOXQUILL_TEST_PULSE_MONITOR_NAME")));

  // Each pass opens its session over the previous one, with the same id and therefore the same
  // file, so replacing an open session must work too.
  for (const char* id : {"default", "Default", "DEFAULT"}) {
    auto done = recorder.init_session(id, dir.path().string(), "d", std::nullopt);
    EXPECT_TRUE(done) << id << ": " << done.error();
  }
  // Only the word "default" ignores case; a device name has to match exactly. The check needs a
  // pipe source name with at least one upper-case letter, or the lowered name would still be
  // found.
  std::string lower = env("VOXQUILL_TEST_PULSE_PIPE_NAME");
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_EQ(recorder.init_session(lower, dir.path().string(), "d", std::nullopt).error(),
            "Device '" + lower + "' not found");

  ASSERT_TRUE(recorder.init_session(env("VOXQUILL_TEST_PULSE_SINE_NAME"), dir.path().string(), "s", std::nullopt));
  ASSERT_TRUE(recorder.start_recording());
  // The sine source delivers in bursts: wait until samples reached the file.
  for (int i = 0; i < 500 && read_bytes(dir.path() / "s.wav").size() <= 44; ++i) std::this_thread::sleep_for(10ms);
  auto result = recorder.stop_recording();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->sample_rate, 16000u) << "16 kHz mono float asked, and given";
  EXPECT_EQ(result->channels, 1);
  // Bursts make the exact length unpredictable, so this asks only for more than 800 frames.
  EXPECT_GT(result->duration_seconds, 0.05f);
  auto bytes = read_bytes(dir.path() / "s.wav");
  // In this header layout offset 20 holds the sample format, where 3 means IEEE float, offset 22
  // the channel count and offset 24 the rate.
  EXPECT_EQ(u16_at(bytes, 20), 3u);
  EXPECT_EQ(u16_at(bytes, 22), 1u);
  EXPECT_EQ(u32_at(bytes, 24), 16000u);
}

// Waits until the file holds all but the writer's last buffer of `samples`, then a little more
// for that buffer to arrive on the audio thread.
void settle(const std::filesystem::path& path, std::size_t samples) {
  // Samples take 4 bytes after a 44-byte header. For 16000 samples the target is 44 + 64000 - 8192
  // = 55852 bytes. The min keeps the unsigned subtraction from wrapping: with 2048 samples or
  // fewer the target is just the header.
  const std::size_t almost = 44 + samples * 4 - std::min<std::size_t>(samples * 4, 8192);
  // Gives up after about 10 s without failing; the exact comparisons in the calling test then show
  // what is absent.
  for (int i = 0; i < 1000 && read_bytes(path).size() < almost; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
}

// Each test gets a fresh folder and log capture. The recorder is a local of the test body, so it
// is destroyed, and its session closed, while both still exist.
class FifoRecording : public ::testing::Test {
 protected:
  TempDir dir;
  LogCapture logs;
};

TEST_F(FifoRecording, TheFileHoldsExactlyTheFedSamplesWithAHeaderNeverAheadOfTheData) {
  REQUIRE_PULSE();
  RecorderState recorder;
  ASSERT_TRUE(recorder.init_session(env("VOXQUILL_TEST_PULSE_PIPE_NAME"), dir.path().string(), "exact", std::nullopt));
  ASSERT_TRUE(recorder.start_recording());
  EXPECT_EQ(recorder.get_current_recording_id(), "exact");
  const auto path = dir.path() / "exact.wav";

  // Each half lasts 0.5 s at 16 kHz. Feeding different patterns makes a lost, repeated or swapped
  // half visible in the final comparison.
  auto first = pulse_test::pattern(8000, 7), second = pulse_test::pattern(8000, 8);
  ASSERT_TRUE(pulse_test::feed_fifo(first));
  // Takes the recording past one second of real time, when the header must have been patched. The
  // pause itself must add no silence: the file is later expected to hold exactly 16000 samples.
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(pulse_test::feed_fifo(second));
  settle(path, 16000);

  // Read while the recording still runs, so the data on disk may be longer than the header says,
  // but never shorter.
  auto live = read_bytes(path);
  const std::uint32_t declared = u32_at(live, 40);
  EXPECT_NE(declared, 0xFFFFFFFFu) << "patched after more than a second";
  EXPECT_LE(declared, live.size() - 44) << "never declares more than is on disk";
  // Offset 4 counts everything after the first 8 bytes: the remaining 36 header bytes plus the
  // data. The two size fields must agree even in a live file.
  EXPECT_EQ(u32_at(live, 4), declared + 36);

  auto result = recorder.stop_recording();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(recorder.get_current_recording_id());
  EXPECT_EQ(result->duration_seconds, 1.0f);
  EXPECT_EQ(result->file_path, path.string());
  auto bytes = read_bytes(path);
  // 16000 samples give 64044 bytes; one sample too many or too few already fails here, before
  // contents are compared.
  ASSERT_EQ(bytes.size(), 44u + 16000 * 4);
  EXPECT_EQ(u32_at(bytes, 40), 16000u * 4);
  EXPECT_EQ(u32_at(bytes, 4), 16000u * 4 + 36);
  auto expected = as_floats(first);
  auto tail = as_floats(second);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(samples_of(bytes), expected);
  recorder.close_session();
  EXPECT_EQ(read_bytes(path), bytes) << "closing finalizes to the same bytes";
}

// The pipe source plays what is written the moment it is written; audio written before the take
// (while no stream read the FIFO, or while the session was open but not recording) is older than
// the take and stays out of it, and the take holds exactly what came during it.
TEST_F(FifoRecording, AudioFromBeforeTheStartStaysOutOfTheTake) {
  REQUIRE_PULSE();
  // The first pass writes the old audio before a session exists, the second while the stream runs
  // unrecorded. Separate ids keep the two files apart.
  for (const bool session_open : {false, true}) {
    RecorderState recorder;
    const std::string id = session_open ? "open" : "unread";
    auto stale = pulse_test::pattern(16000, 3), fresh = pulse_test::pattern(4000, 4);
    // No session reads the source yet, so this write must not depend on a stream draining the
    // FIFO.
    if (!session_open) ASSERT_TRUE(pulse_test::feed_fifo_nonblocking(stale));
    ASSERT_TRUE(recorder.init_session(env("VOXQUILL_TEST_PULSE_PIPE_NAME"), dir.path().string(), id, std::nullopt));
    if (session_open) {
      std::this_thread::sleep_for(200ms);  // the stream runs
      ASSERT_TRUE(pulse_test::feed_fifo(stale));
      // Gives the old audio time to reach the open stream and be dropped there, before the start
      // makes incoming samples count.
      std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(recorder.start_recording());
    ASSERT_TRUE(pulse_test::feed_fifo(fresh));
    settle(dir.path() / (id + ".wav"), 4000);
    auto result = recorder.stop_recording();
    ASSERT_TRUE(result) << result.error();
    // Equality with `fresh` alone shows both that none of the old second leaked in and that the
    // start cost none of the 4000 new samples.
    EXPECT_EQ(samples_of(read_bytes(dir.path() / (id + ".wav"))), as_floats(fresh)) << id;
    recorder.close_session();
  }
}

TEST_F(FifoRecording, CancelRemovesTheFile) {
  REQUIRE_PULSE();
  RecorderState recorder;
  ASSERT_TRUE(recorder.init_session(env("VOXQUILL_TEST_PULSE_PIPE_NAME"), dir.path().string(), "c", std::nullopt));
  ASSERT_TRUE(recorder.start_recording());
  ASSERT_TRUE(pulse_test::feed_fifo(pulse_test::pattern(1600)));
  // Makes sure there is a file for the cancel to remove; otherwise its absence afterwards would
  // prove nothing.
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "c.wav"));
  recorder.cancel_recording();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c.wav"));
  // Cancelling ends the session as well as the take, so another recording needs a new
  // init_session.
  EXPECT_EQ(recorder.start_recording().error(), "No recording session initialized");
}

// Through the dispatcher, as the interface calls it, and read back by sox.
TEST_F(FifoRecording, TheCommandsRecordAFileThatSoxReads) {
  REQUIRE_PULSE();
  voxquill_test::FakeApp app;
  // The commands run against this app's state, so the recorder's data has to be managed before the
  // first call.
  app.state().manage(std::make_shared<voxquill_lib::recorder::AppData>());
  voxquill_lib::dispatch::CommandTable table;
  voxquill_lib::recorder::register_recorder_commands(table);
  // Turns the callback-style reply into a blocking call: the promise is fulfilled by whichever
  // thread answers. No reply within 20 s becomes the error "timeout", so a stuck command fails the
  // test instead of hanging it.
  auto call = [&](const std::string& name, Json args = Json::object()) {
    std::promise<voxquill_lib::dispatch::CommandReply> answered;
    auto reply = answered.get_future();
    voxquill_lib::dispatch::run_command(
        *table.find(name), voxquill_lib::dispatch::CommandCall{name, std::move(args), "main", &app},
        voxquill_lib::dispatch::Reply(name, [&](auto r) { answered.set_value(std::move(r)); }));
    return reply.wait_for(20s) == std::future_status::ready ? reply.get() : std::unexpected(Json("timeout"));
  };
  auto names = call("enumerate_recording_devices");
  ASSERT_TRUE(names);
  // A null sampleRate leaves the rate to the recorder, which settles on 16000, as the stop reply
  // shows.
  ASSERT_TRUE(call("init_recording_session", Json{{"deviceIdentifier", env("VOXQUILL_TEST_PULSE_PIPE_NAME")},
                                                  {"recordingId", "cmd"},
                                                  {"outputFolder", dir.path().string()},
                                                  {"sampleRate", nullptr}}));
  ASSERT_EQ(call("start_recording").value(), Json(nullptr));
  EXPECT_EQ(call("get_current_recording_id").value(), Json("cmd"));
  ASSERT_TRUE(pulse_test::feed_fifo(pulse_test::pattern(4000)));
  settle(dir.path() / "cmd.wav", 4000);
  auto stopped = call("stop_recording");
  ASSERT_TRUE(stopped);
  // Comparing the text fixes the key names and their order as well as the values. The path goes
  // through Json so that it is escaped the same way; 4000 / 16000 gives 0.25 s.
  EXPECT_EQ(stopped->dump(), R"({"audioData":[],"sampleRate":16000,"channels":1,"durationSeconds":0.25,"filePath":)" +
                                 Json((dir.path() / "cmd.wav").string()).dump() + "}");
  EXPECT_EQ(call("get_current_recording_id").value(), Json(nullptr));
  ASSERT_TRUE(call("close_recording_session"));
  std::string out;
  ASSERT_EQ(pulse_test::run("sox --i -s " + (dir.path() / "cmd.wav").string(), &out), 0) << out;
  EXPECT_EQ(last_line(out), "4000");
}

TEST_F(FifoRecording, ARemovedSourceIsLoggedAndTheSessionStillStopsAndCloses) {
  REQUIRE_PULSE();
  // The process id keeps names apart when several test processes share one daemon.
  const std::string name = "vq_removed_" + std::to_string(::getpid());
  pulse_test::ExtraSineSource source(name);
  ASSERT_TRUE(source.loaded());
  RecorderState recorder;
  ASSERT_TRUE(recorder.init_session(name, dir.path().string(), "gone", std::nullopt));
  ASSERT_TRUE(recorder.start_recording());
  // The sine source delivers in bursts: wait until samples reached the file.
  for (int i = 0; i < 500 && read_bytes(dir.path() / "gone.wav").size() <= 44; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(source.unload());
  // The stream learns of the removal asynchronously. Waiting for the logged error makes sure that
  // the stop below really meets a broken stream.
  EXPECT_TRUE(logs.wait_for("[voxquill_lib::recorder::recorder] [error] Audio stream error: ", 5s));
  auto result = recorder.stop_recording();
  ASSERT_TRUE(result) << result.error();
  EXPECT_GT(result->duration_seconds, 0.0f);
  recorder.close_session();
  auto bytes = read_bytes(dir.path() / "gone.wav");
  // Once finalized, the header declares every byte on disk, even though the device vanished in the
  // middle of the take.
  EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
}

// A recording process killed outright leaves a file that the usual readers accept.
TEST(RecorderCrash, AKilledRecordingLeavesAReadableFile) {
  REQUIRE_PULSE();
  TempDir dir;
  const auto path = dir.path() / "killed.wav";
  std::string device = env("VOXQUILL_TEST_PULSE_SINE_NAME");
  std::string folder = dir.path().string();
  std::string id = "killed";
  // posix_spawn wants mutable pointers and a closing null. The device, folder and id are named
  // strings because data() points into them, and they must outlive the call.
  char* argv[] = {const_cast<char*>(RECORDER_CRASH_PROBE), device.data(), folder.data(), id.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, RECORDER_CRASH_PROBE, nullptr, nullptr, argv, environ), 0);

  // Past the first header patch and well into the recording.
  const auto until = std::chrono::steady_clock::now() + 15s;
  bool ready = false;
  while (std::chrono::steady_clock::now() < until && !ready) {
    std::this_thread::sleep_for(50ms);
    auto bytes = read_bytes(path);
    // 44 + 96000 bytes is a header and 1.5 s of mono float audio. The size is tested first, so the
    // field at offset 40 is read only from a file long enough to have one.
    ready = bytes.size() > 44 + 16000 * 4 * 3 / 2 && u32_at(bytes, 40) != 0xFFFFFFFFu;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Checked only after the kill and waitpid, so a failed wait leaves neither a running probe nor a
  // zombie behind.
  ASSERT_TRUE(ready) << "the probe did not record";
  // Rules out a probe that ended by itself, for instance with exit code 1 because the device would
  // not open.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  auto bytes = read_bytes(path);
  const std::uint32_t declared = u32_at(bytes, 40);
  // Samples written after the last header patch may be on disk undeclared, hence not an equality.
  EXPECT_LE(declared, bytes.size() - 44);
  // Whole mono float frames only: a size that cut a sample in half would leave a remainder.
  EXPECT_EQ(declared % 4, 0u);
  EXPECT_EQ(u32_at(bytes, 4), declared + 36);

  std::string out;
  EXPECT_EQ(pulse_test::run("sox --i -s " + path.string(), &out), 0) << out;
  EXPECT_EQ(last_line(out), std::to_string(declared / 4)) << "sox reads the declared samples";
  // --i reads just the header, while stat decodes the audio as well.
  EXPECT_EQ(pulse_test::run("sox " + path.string() + " -n stat", &out), 0) << out;
  EXPECT_EQ(pulse_test::run("ffmpeg -nostdin -v error -i " + path.string() + " -f null -", &out), 0) << out;
  EXPECT_EQ(out, "") << "ffmpeg reports no error";
  EXPECT_EQ(pulse_test::run("sndfile-info " + path.string(), &out), 0) << out;
  EXPECT_NE(out.find("Sample Rate : 16000"), std::string::npos) << out;
}

}  // namespace
