/*
 * Drives RecorderState against a fake audio host, so device choice, start and stop, late frames
 * and failures are tested without sound hardware. A typical test adds devices, opens a session,
 * waits for the worker thread to build its stream, pushes buffers into that stream and reads the
 * WAV file back. The recorder gets the host from a factory while the test keeps its own pointer to
 * steer and observe it. Devices must be added before the session that opens them, and samples
 * count only between start and stop. A few tests call the configuration choice or the data
 * callback directly.
 */
#include "recorder/recorder.h"

#include <future>

#include <gtest/gtest.h>

#include "platform/audio/fake_audio_host.h"
#include "recorder_test_support.h"

namespace {

using namespace recorder_test;
using namespace std::chrono_literals;
using platform::audio::FakeAudioHost;
using platform::audio::SampleFormat;
using platform::audio::SupportedInputConfig;
using voxquill_lib::recorder::choose_input_config;
using voxquill_lib::recorder::filter_supported_formats;
using voxquill_lib::recorder::RecorderState;

// The rate range includes both ends, so cfg(1, 16000, 16000) holds exactly 16000. The two optional
// members stay empty.
SupportedInputConfig cfg(std::uint16_t channels, std::uint32_t lo, std::uint32_t hi,
                         SampleFormat format = SampleFormat::F32) {
  return SupportedInputConfig{channels, lo, hi, std::nullopt, std::nullopt, format};
}

TEST(InputConfigChoice, FourPassesInOrder) {
  struct Case {
    const char* what;
    std::vector<SupportedInputConfig> configs;
    std::uint32_t target;
    // Index of the expected entry in `configs`. In rows with several entries these differ in
    // channels or minimum rate, so the field comparisons below expose a wrong pick.
    std::size_t chosen;
    std::uint32_t rate;
  };
  // Pass 1 wants mono holding the target, pass 2 any entry holding it, pass 3 the nearest mono,
  // pass 4 the first entry. For 16000, mono at 8000 and at 24000 are both 8000 away, so the
  // earlier wins; for 17000, 20000 is 3000 away and beats 8000, which is 9000 away. Pass 4 ignores
  // distance: it takes 44100 although the second entry offers 8000.
  const Case cases[] = {
      {"pass 2: any channel count holding the target",
       {cfg(2, 8000, 48000), cfg(1, 44100, 44100, SampleFormat::I16)},
       16000,
       0,
       16000},
      {"pass 1: mono holding the target although listed second",
       {cfg(2, 16000, 16000), cfg(1, 16000, 16000, SampleFormat::I16)},
       16000,
       1,
       16000},
      {"pass 3: a tie goes to the earliest", {cfg(1, 8000, 8000), cfg(1, 24000, 24000)}, 16000, 0, 8000},
      {"pass 3: clamped to the nearest end", {cfg(1, 44100, 48000)}, 96000, 0, 48000},
      {"pass 2 before pass 3: stereo holding the target beats a near mono",
       {cfg(1, 8000, 8000), cfg(2, 16000, 18000)},
       17000,
       1,
       17000},
      {"pass 3: strictly nearer wins", {cfg(1, 8000, 8000), cfg(1, 20000, 22050)}, 17000, 1, 20000},
      {"pass 4: no mono at all, first at its minimum", {cfg(2, 44100, 48000), cfg(4, 8000, 8000)}, 16000, 0, 44100},
      {"U16 is a capture format like the others", {cfg(1, 8000, 96000, SampleFormat::U16)}, 16000, 0, 16000},
  };
  for (const auto& c : cases) {
    auto chosen = choose_input_config(c.configs, c.target);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(chosen->config.channels, c.configs[c.chosen].channels) << c.what;
    EXPECT_EQ(chosen->config.format, c.configs[c.chosen].format) << c.what;
    EXPECT_EQ(chosen->config.min_sample_rate, c.configs[c.chosen].min_sample_rate) << c.what;
    EXPECT_EQ(chosen->sample_rate, c.rate) << c.what;
  }
}

TEST(InputConfigChoice, KeepsOnlyCaptureFormatsInOrder) {
  // Channel counts serve as labels: the formats to be dropped all carry 1, the ones to be kept
  // carry 2, 3 and 4. The result therefore shows both which entries survived and that their order
  // did.
  auto kept = filter_supported_formats({cfg(1, 1, 2, SampleFormat::I32), cfg(2, 1, 2, SampleFormat::I16),
                                        cfg(1, 1, 2, SampleFormat::F64), cfg(3, 1, 2, SampleFormat::U16),
                                        cfg(4, 1, 2, SampleFormat::F32), cfg(1, 1, 2, SampleFormat::U8)});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].channels, 2);
  EXPECT_EQ(kept[1].channels, 3);
  EXPECT_EQ(kept[2].channels, 4);
}

// Holds what a session touches. Members are destroyed in reverse order, so the recorder goes first
// and closes its session while the fake host, the log capture and the folder still exist.
class RecorderTest : public ::testing::Test {
 protected:
  // The factory keeps its own copy of the pointer. `host` must stay declared before `recorder`,
  // since members are initialised in that order and the lambda copies it.
  RecorderTest() : host(std::make_shared<FakeAudioHost>()), recorder([h = host] { return h; }) {}

  // A mono range of 8000 to 48000 holds 16000, so sessions on this device run at 16000 Hz with one
  // channel, the basis for the durations expected below.
  void add_mic(std::string name, SampleFormat format = SampleFormat::F32) {
    host->add_device({.name = std::move(name), .configs = {cfg(1, 8000, 48000, format)}});
  }
  std::filesystem::path file(const std::string& id) const { return dir.path() / (id + ".wav"); }
  // Opens a session on the only mic and waits until its stream plays.
  std::shared_ptr<FakeAudioHost::Stream> open(const std::string& id, std::size_t streams_before = 0) {
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and this function
    // returns the stream.
    auto done = recorder.init_session("Mic", dir.path().string(), id, std::nullopt);
    EXPECT_TRUE(done) << done.error();
    auto started = recorder.start_recording();
    EXPECT_TRUE(started) << started.error();
    // `streams_before` is the number of streams already built, so a test with an earlier session
    // can wait for the new stream and not be handed the old one.
    auto stream = host->wait_for_stream(15s, streams_before);
    EXPECT_TRUE(stream && stream->playing());
    return stream;
  }

  TempDir dir;
  LogCapture logs;
  std::shared_ptr<FakeAudioHost> host;
  RecorderState recorder;
};

TEST_F(RecorderTest, ChoosesDevicesByDefaultOrExactName) {
  // A trap: a device really called "Default" that must not be taken when the default is asked for.
  host->add_device({.name = "Default", .configs = {cfg(1, 8000, 48000)}});
  host->add_device({.name = "Speaker", .input = false, .configs = {cfg(1, 8000, 48000)}});
  // A device without a name cannot be matched, but it must not break the search for those listed
  // after it.
  host->add_device({.name = std::nullopt, .configs = {cfg(1, 8000, 48000)}});
  host->add_device({.name = "USB Mic", .configs = {cfg(1, 8000, 48000)}});
  // The index counts every added device, including the output and the nameless one, so 3 is "USB
  // Mic".
  host->set_default(3);

  for (const char* id : {"default", "Default", "DEFAULT"}) {
    // Counted before the session starts: its worker may build the stream before init returns.
    const auto before = host->streams_built();
    ASSERT_TRUE(recorder.init_session(id, dir.path().string(), "r", std::nullopt)) << id;
    auto stream = host->wait_for_stream(15s, before);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->device_name, "USB Mic") << id << ": the default device, never one named like it";
  }
  std::size_t before = host->streams_built();
  ASSERT_TRUE(recorder.init_session("USB Mic", dir.path().string(), "r", std::nullopt));
  ASSERT_TRUE(host->wait_for_stream(15s, before));

  auto wrong_case = recorder.init_session("usb mic", dir.path().string(), "r", std::nullopt);
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error(), "Device 'usb mic' not found");
  // Only inputs are searched: an output with the right name is reported as not found.
  auto output = recorder.init_session("Speaker", dir.path().string(), "r", std::nullopt);
  EXPECT_EQ(output.error(), "Device 'Speaker' not found");

  host->set_default(std::nullopt);
  EXPECT_EQ(recorder.init_session("default", dir.path().string(), "r", std::nullopt).error(),
            "No default input device available");
  // Opening a session passes the host's error on unchanged, while enumerate_devices puts its own
  // words before it.
  host->set_devices_error("host is down");
  EXPECT_EQ(recorder.init_session("USB Mic", dir.path().string(), "r", std::nullopt).error(), "host is down");
}

TEST_F(RecorderTest, SetUpFailuresLeaveNoSessionAndNoFile) {
  // An empty list and a list emptied by the format filter, as for "Odd", are different failures
  // with different messages.
  host->add_device({.name = "None", .configs = {}});
  host->add_device(
      {.name = "Odd", .configs = {cfg(1, 8000, 48000, SampleFormat::I32), cfg(2, 8000, 48000, SampleFormat::F64)}});
  host->add_device({.name = "Broken", .configs_error = "cannot read configurations"});
  struct Case {
    const char* device;
    const char* error;
  };
  for (auto c : {Case{"None", "No supported input configurations"},
                 Case{"Odd", "No configurations with supported sample formats (F32, I16, U16)"},
                 Case{"Broken", "cannot read configurations"}}) {
    auto done = recorder.init_session(c.device, dir.path().string(), "r", std::nullopt);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(file("r")));
    // A failed init must leave no half-open session: the next start finds none, and no file was
    // created.
    EXPECT_EQ(recorder.start_recording().error(), "No recording session initialized");
  }
  add_mic("Mic");
  // The output folder is not created on demand. Only the start of the message is checked, as more
  // text may follow it.
  auto missing = recorder.init_session("Mic", (dir.path() / "absent").string(), "r", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to create WAV file: No such file or directory")) << missing.error();
}

TEST_F(RecorderTest, RecordsOnlyWhileTheFlagIsSetAndStopsExactly) {
  add_mic("Mic");
  ASSERT_TRUE(recorder.init_session("Mic", dir.path().string(), "rec1", std::nullopt));
  auto stream = host->wait_for_stream(15s);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->config.sample_rate, 16000u);
  EXPECT_EQ(stream->config.channels, 1);
  EXPECT_EQ(stream->format, SampleFormat::F32);
  // The header is written at set-up, so an open session that has recorded nothing already has a
  // 44-byte file.
  EXPECT_EQ(read_bytes(file("rec1")).size(), 44u);
  EXPECT_FALSE(recorder.get_current_recording_id());

  // Three distinct values tell the phases apart: any 0.9 or -0.9 in the file would come from
  // outside the take. The 1600 middle samples last 0.1 s at 16000 Hz.
  std::vector<float> before(100, 0.9f), during(1600, 0.25f), after(50, -0.9f);
  // The stream plays before start is answered; what arrives before Start is dropped.
  for (int i = 0; i < 50 && !stream->playing(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(stream->push(std::span<const float>(before)));
  ASSERT_TRUE(recorder.start_recording());
  // The id is reported only while recording; the open session alone, checked above, gives none.
  EXPECT_EQ(recorder.get_current_recording_id(), "rec1");
  ASSERT_TRUE(stream->push(std::span<const float>(during)));

  auto result = recorder.stop_recording();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(recorder.get_current_recording_id()) << "stopped: no id although the session is open";
  EXPECT_TRUE(result->audio_data.empty());
  EXPECT_EQ(result->sample_rate, 16000u);
  EXPECT_EQ(result->channels, 1);
  EXPECT_FLOAT_EQ(result->duration_seconds, 0.1f);
  EXPECT_EQ(result->file_path, file("rec1").string());
  // These 50 samples arrive between the two stops. They must change neither the second answer nor
  // the file.
  ASSERT_TRUE(stream->push(std::span<const float>(after))) << "the stream keeps running after stop";

  auto again = recorder.stop_recording();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->duration_seconds, result->duration_seconds) << "stopping twice answers the same";

  auto bytes = read_bytes(file("rec1"));
  EXPECT_EQ(bytes.size(), 44u + 1600 * 4);
  EXPECT_EQ(u32_at(bytes, 40), 1600u * 4);
  EXPECT_EQ(samples_of(bytes), during);

  // Start after stop appends to the same file.
  ASSERT_TRUE(recorder.start_recording());
  ASSERT_TRUE(stream->push(std::span<const float>(during)));
  // The duration covers the whole file and not just the latest take: 1600 + 1600 samples at 16000
  // Hz give 0.2 s.
  auto total = recorder.stop_recording();
  EXPECT_FLOAT_EQ(total->duration_seconds, 0.2f);
  EXPECT_EQ(read_bytes(file("rec1")).size(), 44u + 3200 * 4);

  recorder.close_session();
  EXPECT_FALSE(stream->alive()) << "close drops the stream";
  // Without a session, stop still succeeds but has no file to name.
  EXPECT_FALSE(recorder.stop_recording()->file_path);
  EXPECT_TRUE(logs.contains(
      "[voxquill_lib::recorder::recorder] [info] Recording session initialized: 16000 Hz, 1 channels, file: Some(\""));
  EXPECT_TRUE(logs.contains("Recording stopped: 0.20s, file: Some(\"")) << testing::PrintToString(logs.lines());
  EXPECT_TRUE(logs.contains("Shutting down audio worker"));
}

TEST_F(RecorderTest, IntegerStreamsGoThroughTheWritersConversions) {
  host->add_device({.name = "I", .configs = {cfg(1, 16000, 16000, SampleFormat::I16)}});
  host->add_device({.name = "U", .configs = {cfg(2, 16000, 16000, SampleFormat::U16)}});
  // The extremes of both formats, where a wrong scale or offset shows most clearly.
  const std::int16_t i16[] = {-32768, 32767};
  const std::uint16_t u16[] = {0, 65535};
  ASSERT_TRUE(recorder.init_session("I", dir.path().string(), "i", std::nullopt));
  ASSERT_TRUE(recorder.start_recording());
  auto s1 = host->wait_for_stream(15s);
  EXPECT_EQ(s1->format, SampleFormat::I16);
  ASSERT_TRUE(s1->push(std::span<const std::int16_t>(i16)));
  // Opening the second session while the first still records closes the first and finalizes
  // "i.wav", so no separate stop is needed.
  ASSERT_TRUE(recorder.init_session("U", dir.path().string(), "u", std::nullopt));
  ASSERT_TRUE(recorder.start_recording());
  // One stream was built before, so this waits for the second.
  auto s2 = host->wait_for_stream(15s, 1);
  EXPECT_EQ(s2->format, SampleFormat::U16);
  EXPECT_EQ(s2->config.channels, 2);
  // The device is stereo, so the two values form a single frame.
  ASSERT_TRUE(s2->push(std::span<const std::uint16_t>(u16)));
  recorder.close_session();
  // Signed samples are divided by 32767, so 32767 gives exactly 1.0 and -32768 lands slightly
  // below -1.0 without being clamped. Unsigned samples map 0 to -1.0 and 65535 to 1.0.
  EXPECT_EQ(samples_of(read_bytes(file("i"))), (std::vector<float>{-32768.0f / 32767.0f, 1.0f}));
  EXPECT_EQ(samples_of(read_bytes(file("u"))), (std::vector<float>{-1.0f, 1.0f}));
}

TEST_F(RecorderTest, ANewSessionFinalizesAndKeepsThePreviousFile) {
  add_mic("Mic");
  auto stream = open("first");
  std::vector<float> samples(320, 0.5f);
  ASSERT_TRUE(stream->push(std::span<const float>(samples)));
  // No stop comes first: init_session itself has to end the running take, drop its stream and
  // finalize its file before the new one opens.
  ASSERT_TRUE(recorder.init_session("Mic", dir.path().string(), "second", std::nullopt));
  EXPECT_FALSE(stream->alive());
  auto bytes = read_bytes(file("first"));
  // The header already declares all 1280 bytes when init_session returns, so the old file is
  // complete by then.
  EXPECT_EQ(u32_at(bytes, 40), 320u * 4);
  EXPECT_EQ(samples_of(bytes), samples);
  EXPECT_TRUE(std::filesystem::exists(file("second")));
}

TEST_F(RecorderTest, CancelDeletesTheFileAndEndsTheSession) {
  add_mic("Mic");
  auto stream = open("gone");
  ASSERT_TRUE(std::filesystem::exists(file("gone")));
  recorder.cancel_recording();
  EXPECT_FALSE(std::filesystem::exists(file("gone")));
  EXPECT_FALSE(stream->alive());
  EXPECT_EQ(recorder.start_recording().error(), "No recording session initialized");
  recorder.cancel_recording();  // without a session: nothing to do, no failure
  recorder.close_session();
  // With no session, stop answers a zeroed result where start fails, so a caller may stop after a
  // cancel without handling an error.
  auto result = recorder.stop_recording();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->sample_rate, 0u);
  EXPECT_EQ(result->channels, 0);
  EXPECT_EQ(result->duration_seconds, 0.0f);
  EXPECT_FALSE(result->file_path);
}

TEST_F(RecorderTest, RecordingIdsThatAreNotOneLeafNameAreRefused) {
  add_mic("Mic");
  // A take is running while the bad ids are tried, so the end of the test can show that it
  // survived them.
  auto stream = open("keep");
  const std::string outside = (dir.path().parent_path() / "voxquill-escape").string();
  // Covers climbing out of the folder, an absolute path (which would replace the folder when
  // joined to it), separators of both kinds, the dot names, the empty id and an embedded NUL. The
  // NUL case gives its length, 3, because the literal alone would end after "a".
  for (const std::string& id :
       std::vector<std::string>{"../voxquill-escape", outside, "a/b", ".", "..", "", std::string("a\0b", 3), "a\\b"}) {
    auto done = recorder.init_session("Mic", dir.path().string(), id, std::nullopt);
    ASSERT_FALSE(done) << id;
    EXPECT_TRUE(done.error().starts_with("Invalid recording id: \"")) << done.error();
  }
  // The relative and the absolute id both point at this one file beside the test folder.
  EXPECT_FALSE(std::filesystem::exists(outside + ".wav"));
  // The id has to be checked before the previous session is closed, or a bad id would end a good
  // recording.
  EXPECT_EQ(recorder.get_current_recording_id(), "keep") << "a refused id leaves the session alone";
}

TEST_F(RecorderTest, WorkerThatCannotBuildItsStream) {
  host->add_device({.name = "Mic", .configs = {cfg(1, 8000, 48000)}, .build_error = "device busy"});
  // A start that waits while the worker is still building is answered when the worker ends.
  host->hold_builds();
  // Builds are held before this call, since the worker may start building at once. init_session
  // succeeds even though this build will fail: the failure surfaces only at the start.
  ASSERT_TRUE(recorder.init_session("Mic", dir.path().string(), "w", std::nullopt))
      << "set-up does not wait for the stream";
  // start_recording blocks until the worker answers, so it runs on another thread while this one
  // controls the build.
  auto pending = std::async(std::launch::async, [&] { return recorder.start_recording(); });
  while (host->builds_started() == 0) std::this_thread::sleep_for(5ms);
  // Gives the start time to send its command and wait for the answer. If the worker ended first,
  // the send would fail instead, with the other message checked below.
  std::this_thread::sleep_for(100ms);
  host->release_builds();
  auto waited = pending.get();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "Failed to receive start confirmation: receiving on a closed channel");
  EXPECT_TRUE(logs.contains("[error] Failed to build stream: Failed to build F32 stream: device busy"));

  // Once the worker is gone, commands cannot reach it.
  EXPECT_EQ(recorder.start_recording().error(), "Failed to send start command: sending on a closed channel");
  EXPECT_EQ(recorder.stop_recording().error(), "Failed to send stop command: sending on a closed channel");
  // Both must return normally with a worker that has already ended.
  recorder.close_session();
  recorder.cancel_recording();
}

TEST_F(RecorderTest, WorkerThatCannotPlayItsStream) {
  host->add_device({.name = "Mic", .configs = {cfg(1, 8000, 48000)}, .play_error = "no permission"});
  ASSERT_TRUE(recorder.init_session("Mic", dir.path().string(), "w", std::nullopt));
  // The worker may end before or after the command is sent, which gives different messages, so
  // only the failure itself is checked.
  auto started = recorder.start_recording();
  ASSERT_FALSE(started);
  EXPECT_TRUE(logs.wait_for("[error] Failed to start stream: no permission", 2s));
  // The stream was built although it could not play, so no waiting is needed to get hold of it.
  EXPECT_FALSE(host->wait_for_stream(0ms)->alive()) << "the stream is dropped";
}

TEST_F(RecorderTest, AStreamErrorIsLoggedAndTheSessionCanStillBeClosed) {
  add_mic("Mic");
  auto stream = open("err");
  // A stream error does not end the session by itself: the id stays set until the stop, which
  // still succeeds.
  ASSERT_TRUE(stream->fail("device unplugged"));
  EXPECT_TRUE(logs.contains("[error] Audio stream error: device unplugged"));
  EXPECT_EQ(recorder.get_current_recording_id(), "err") << "the flag keeps its value";
  ASSERT_TRUE(recorder.stop_recording());
  recorder.close_session();
}

TEST_F(RecorderTest, ListsInputDeviceNamesInOrder) {
  EXPECT_EQ(recorder.enumerate_devices().value(), std::vector<std::string>{});
  host->add_device({.name = "B", .configs = {}});
  host->add_device({.name = "Out", .input = false});
  host->add_device({.name = std::nullopt});
  host->add_device({.name = "A", .configs = {}});
  host->add_device({.name = "B", .configs = {}});
  // Outputs and nameless devices are left out and the rest keep the host's order. Equal names are
  // not merged, so "B" appears twice.
  EXPECT_EQ(recorder.enumerate_devices().value(), (std::vector<std::string>{"B", "A", "B"}));
  host->set_devices_error("no host");
  EXPECT_EQ(recorder.enumerate_devices().error(), "Failed to get input devices: no host");
}

TEST_F(RecorderTest, ListsTheDefaultInputFirstAndTheOthersInOrder) {
  host->add_device({.name = "A", .configs = {}});
  host->add_device({.name = "B", .configs = {}});
  host->add_device({.name = "Headset", .configs = {}});
  host->add_device({.name = "C", .configs = {}});
  host->set_default(2);
  // The default, at index 2, moves to the front and is not repeated at its old place; without a
  // default the plain order returns.
  EXPECT_EQ(recorder.enumerate_devices().value(), (std::vector<std::string>{"Headset", "A", "B", "C"}));
  host->set_default(std::nullopt);
  EXPECT_EQ(recorder.enumerate_devices().value(), (std::vector<std::string>{"A", "B", "Headset", "C"}));
}

TEST(RecorderDrop, DroppingTheStateClosesTheSession) {
  TempDir dir;
  auto host = std::make_shared<FakeAudioHost>();
  host->add_device({.name = "Mic", .configs = {cfg(1, 8000, 48000)}});
  // Declared outside the block so that the stream can still be asked about after the recorder is
  // gone.
  std::shared_ptr<FakeAudioHost::Stream> stream;
  std::vector<float> samples(480, 0.1f);
  {
    // No stop or close follows: the destructor at the end of the block has to drop the stream and
    // finalize all 480 samples before it returns.
    RecorderState recorder([host] { return host; });
    ASSERT_TRUE(recorder.init_session("Mic", dir.path().string(), "d", std::nullopt));
    ASSERT_TRUE(recorder.start_recording());
    stream = host->wait_for_stream(15s);
    ASSERT_TRUE(stream->push(std::span<const float>(samples)));
  }
  EXPECT_FALSE(stream->alive());
  auto bytes = read_bytes(dir.path() / "d.wav");
  EXPECT_EQ(u32_at(bytes, 40), 480u * 4);
  EXPECT_EQ(bytes.size(), 44u + 480 * 4);
}

// Frames numbered by their position, so a file shows exactly which ones it kept.
std::vector<float> numbered(std::uint64_t from, std::uint64_t to) {
  std::vector<float> out;
  // Float holds whole numbers exactly up to 2^24, far above the positions used here, so each value
  // can be compared with ==. The range leaves out `to`.
  for (auto i = from; i < to; ++i) out.push_back(static_cast<float>(i));
  return out;
}

// One session on one mono microphone, with frames whose values equal their stream positions. A
// plain struct and not a fixture, so a test can make a new one for each pass of a loop.
struct TakeOnFake {
  TempDir dir;
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::unique_ptr<RecorderState> recorder;
  std::shared_ptr<FakeAudioHost::Stream> stream;

  TakeOnFake() {
    host->add_device({.name = "Mic", .configs = {cfg(1, 8000, 48000)}});
    // Made in the constructor body, once the device has been added; as a later member than `dir`
    // it is also destroyed while the folder still exists.
    recorder = std::make_unique<RecorderState>([h = host] { return h; });
  }
  ::testing::AssertionResult open() {
    if (!recorder->init_session("Mic", dir.path().string(), "t", std::nullopt))
      return ::testing::AssertionFailure() << "init";
    stream = host->wait_for_stream(15s);
    // Waits up to about 1 s for the stream to play. Recording is not started here, so tests can
    // push frames that precede the take.
    for (int i = 0; stream && !stream->playing() && i < 500; ++i) std::this_thread::sleep_for(2ms);
    if (!stream || !stream->playing()) return ::testing::AssertionFailure() << "no playing stream";
    return ::testing::AssertionSuccess();
  }
  void push(std::uint64_t from, std::uint64_t to) {
    auto frames = numbered(from, to);
    // Each push must continue where the last one ended. A gap or an overlap would break the match
    // between a frame's value and its position, on which the file comparisons rest.
    ASSERT_EQ(stream->pushed(), from);
    ASSERT_TRUE(stream->push(std::span<const float>(frames)));
  }
  std::vector<float> file() { return samples_of(read_bytes(dir.path() / "t.wav")); }
};

// A device that delivers late and in blocks: the take is the span of positions between the start
// and the stop, not the buffers that happened to arrive in between. What arrived before the start
// is older than the take; what the device still held at the stop is waited for.
TEST(RecorderTake, KeepsTheFramesCapturedBetweenStartAndStopWhenTheyArrive) {
  TakeOnFake t;
  ASSERT_TRUE(t.open());
  t.push(0, 100);               // arrived before the start: not part of the take
  // 100 frames have arrived and 60 are held, so the start falls at position 160.
  t.stream->hold_back(60, 2s);  // frames 100..160 captured, not yet delivered
  ASSERT_TRUE(t.recorder->start_recording());
  // Only 160 to 400 of this block belong to the take; the first 60 frames were captured before the
  // start, although they arrive after it.
  t.push(100, 400);              // one block across the start
  // 400 frames delivered plus 250 held put the end of the take at position 650.
  t.stream->hold_back(250, 2s);  // at the stop the device holds 400..650
  auto late = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(150ms);
    // Runs while the stop is waiting. This block crosses the end, so 400 to 650 is kept and the
    // last 50 frames are dropped.
    t.push(400, 700);  // the held audio arrives, with more after the stop
  });
  const auto asked = std::chrono::steady_clock::now();
  auto result = t.recorder->stop_recording();
  const auto waited = std::chrono::steady_clock::now() - asked;
  late.get();
  ASSERT_TRUE(result) << result.error();
  // Slightly less than the 150 ms sleep, because the other thread may begin sleeping before the
  // clock is read here.
  EXPECT_GE(waited, 140ms) << "the stop waited for the held audio";
  EXPECT_LT(waited, 1s) << "and no longer than it took to arrive";
  EXPECT_EQ(t.file(), numbered(160, 650));
  t.push(700, 800);  // after the stop: nothing more reaches the file
  t.recorder->close_session();
  EXPECT_EQ(t.file(), numbered(160, 650));
}

// A device that never delivers what it says it holds: the stop gives up after the device's own
// delay and a bounded slack, and keeps what did arrive. A stream that fails ends the wait at once.
TEST(RecorderTake, TheStopWaitIsBoundedAndEndsWhenTheStreamFails) {
  for (const bool fails : {false, true}) {
    TakeOnFake t;
    // A new capture for each pass, so that the line logged in the first cannot satisfy the check
    // in the second.
    LogCapture logs;
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.recorder->start_recording());
    t.push(0, 200);
    // The stop now expects frames up to 200 + 16000, but none of the held ones ever come.
    t.stream->hold_back(16000, 100ms);
    std::future<void> failing;
    if (fails)
      failing = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        t.stream->fail("gone");
      });
    const auto asked = std::chrono::steady_clock::now();
    auto result = t.recorder->stop_recording();
    const auto waited = std::chrono::steady_clock::now() - asked;
    // The future is valid only in the failing pass. It is collected before the assertions, so the
    // helper thread is finished with `t` by then.
    if (failing.valid()) failing.get();
    ASSERT_TRUE(result) << result.error();
    if (fails) {
      // Below the 350 ms minimum of the other pass, so the failure must have cut the wait short.
      EXPECT_LT(waited, 300ms) << "fails";
    } else {
      EXPECT_GE(waited, 350ms) << "the device's 100 ms and the slack";
      EXPECT_LT(waited, 1500ms);
    }
    EXPECT_EQ(t.file(), numbered(0, 200)) << fails;
    // In both passes the shortfall is the full 16000, as none of the held frames arrived; the stop
    // still succeeds and keeps the 200 that did.
    EXPECT_TRUE(logs.contains("did not all arrive: 16000 frames missing")) << fails;
  }
}

// A buffer that passed the unlocked flag test while stop was finalizing must not land in the
// finalized file: the flag is looked at again under the writer's lock.
TEST(RecorderCallback, ABufferRacingAStopIsNotAppended) {
  TempDir dir;
  // Works on the writer and the callback alone, with no worker or stream, so that the test decides
  // exactly when each side holds the lock.
  auto writer = voxquill_lib::audio::WavWriter::create(dir.path() / "x.wav", 16000, 1);
  ASSERT_TRUE(writer);
  voxquill_lib::recorder::SharedWavWriter shared(std::move(*writer));
  std::atomic<bool> flag{true};
  std::vector<float> samples(64, 0.5f);
  std::thread audio;
  {
    std::unique_lock stop_side(shared.mutex);  // stop holds the writer while it finalizes
    audio = std::thread([&] {
      voxquill_lib::recorder::on_input_data(flag, shared, platform::audio::InputBuffer(std::span<const float>(samples)),
                                            0);
    });
    std::this_thread::sleep_for(50ms);  // the callback has passed its first test and waits
    // Cleared while the lock is still held, so the callback cannot get the writer before it can
    // see the new value.
    flag = false;
    ASSERT_TRUE(shared.writer.finalize());
  }
  // Joined only after the block has released the lock; inside it the callback would wait for the
  // mutex and the join for the callback, forever.
  audio.join();
  // Without the second look at the flag the count would be 64, added after the header had been
  // finalized.
  EXPECT_EQ(shared.writer.samples_written(), 0u);
}

}  // namespace
