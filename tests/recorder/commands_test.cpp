/*
 * Drives the recorder commands through the command table against a scripted audio host, and checks
 * the replies, the log and the WAV files left in a temporary folder. Initializing opens a session
 * and its input stream, starting makes its recording id current, the test pushes samples into the
 * stream, and stopping answers with the duration and file path. The AppData managed by the app
 * carries the session from one call to the next, so the order of calls matters.
 */
#include "recorder/commands.h"

#include <future>

#include <gtest/gtest.h>

#include <asio/post.hpp>  // fake_app.h posts without including it
#include "platform/audio/fake_audio_host.h"

#include "fake_app.h"
#include "recorder_test_support.h"

namespace {

using namespace recorder_test;
using namespace std::chrono_literals;
using platform::audio::FakeAudioHost;
using platform::audio::SampleFormat;
using voxquill_lib::dispatch::CommandReply;
using voxquill_lib::dispatch::Json;
using voxquill_lib::recorder::AppData;

class RecorderCommands : public ::testing::Test {
 protected:
  RecorderCommands() {
    host->add_device({.name = "Mic", .configs = {{1, 1, 192000, std::nullopt, std::nullopt, SampleFormat::F32}}});
    // The factory captures its own shared pointer to the host, so recorder and test work on the
    // same one and the streams built are visible to both.
    app.state().manage(std::make_shared<AppData>([h = host] { return h; }));
    voxquill_lib::recorder::register_recorder_commands(table);
  }

  CommandReply call(const std::string& name, Json args = Json::object()) {
    const auto* entry = table.find(name);
    if (entry == nullptr) return std::unexpected(Json("no such command"));
    // The reply arrives through a callback, possibly on another thread, so a promise carries it
    // back here. An unknown command or a wait over 10 seconds becomes an error reply, which fails
    // the calling test instead of hanging it.
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    voxquill_lib::dispatch::run_command(
        *entry, voxquill_lib::dispatch::CommandCall{name, std::move(args), "main", &app},
        voxquill_lib::dispatch::Reply(name, [&](CommandReply r) { answered.set_value(std::move(r)); }));
    if (reply.wait_for(10s) != std::future_status::ready) return std::unexpected(Json("no answer in time"));
    return reply.get();
  }
  Json init_args(const std::string& id, const std::filesystem::path& folder) {
    return Json{{"deviceIdentifier", "Mic"}, {"recordingId", id}, {"outputFolder", folder.string()}};
  }

  // Members are destroyed in reverse order, so the temporary folder goes last, after the app and
  // the host that may still be using it.
  TempDir dir;
  LogCapture logs;
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  voxquill_test::FakeApp app;
  voxquill_lib::dispatch::CommandTable table;
};

TEST_F(RecorderCommands, AllSevenRunOnTheBlockingPool) {
  for (const char* name : {"enumerate_recording_devices", "init_recording_session", "start_recording", "stop_recording",
                           "cancel_recording", "close_recording_session", "get_current_recording_id"}) {
    const auto* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, voxquill_lib::dispatch::RunMode::Blocking) << name;
  }
  // The exact count makes a newly registered command fail here until it is added to the list
  // above.
  EXPECT_EQ(table.size(), 7u);
}

TEST_F(RecorderCommands, ARecordingFromInitToClose) {
  EXPECT_EQ(call("enumerate_recording_devices").value(), Json::array({"Mic"}));
  auto folder = dir.path() / "new" / "nested";
  ASSERT_EQ(call("init_recording_session", init_args("abc", folder)).value(), Json(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << "a missing folder is created with its parents";
  EXPECT_TRUE(logs.contains("[info] Initializing recording session: device=Mic, id=abc, folder=" + folder.string() +
                            ", sample_rate=None"));
  // Initializing alone does not make the id current; starting does, and stopping clears it again,
  // even before the session is closed.
  EXPECT_EQ(call("get_current_recording_id").value(), Json(nullptr));
  ASSERT_EQ(call("start_recording").value(), Json(nullptr));
  EXPECT_EQ(call("get_current_recording_id").value(), Json("abc"));

  auto stream = host->wait_for_stream(15s);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->config.sample_rate, 16000u) << "no rate asked: 16 kHz";
  // 8000 samples at 16000 per second last 0.5 s, the duration expected below.
  std::vector<float> samples(8000, 0.5f);
  ASSERT_TRUE(stream->push(std::span<const float>(samples)));

  auto stopped = call("stop_recording");
  // audioData stays empty although samples were recorded: they are in the file that filePath
  // names.
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->dump(), R"({"audioData":[],"sampleRate":16000,"channels":1,"durationSeconds":0.5,"filePath":)" +
                                 Json((folder / "abc.wav").string()).dump() + "}");
  EXPECT_EQ(call("get_current_recording_id").value(), Json(nullptr));
  EXPECT_EQ(call("close_recording_session").value(), Json(nullptr));
  auto bytes = read_bytes(folder / "abc.wav");
  // Offset 40 of the 44-byte header holds the size of the sample data in bytes: 8000 floats of 4
  // bytes make 32000.
  EXPECT_EQ(u32_at(bytes, 40), 8000u * 4);
  EXPECT_EQ(samples_of(bytes), samples);
}

TEST_F(RecorderCommands, StopWithoutASessionAnswersAnEmptyResultInKeyOrder) {
  // Without a session, stopping gives zeros and a null path, and cancelling or closing succeeds
  // too, so a caller may send them at any time. Only starting needs a session.
  EXPECT_EQ(call("stop_recording").value().dump(),
            R"({"audioData":[],"sampleRate":0,"channels":0,"durationSeconds":0.0,"filePath":null})");
  EXPECT_EQ(call("cancel_recording").value(), Json(nullptr));
  EXPECT_EQ(call("close_recording_session").value(), Json(nullptr));
  EXPECT_EQ(call("start_recording").error(), Json("No recording session initialized"));
}

TEST_F(RecorderCommands, DurationIsPrintedAsTheShortestFloat) {
  auto args = init_args("third", dir.path());
  // One sample at 3 per second lasts a third of a second. Its shortest float form is 0.33333334;
  // widened to double first, it would print as 0.3333333432674408.
  args["sampleRate"] = 3;
  ASSERT_TRUE(call("init_recording_session", args));
  ASSERT_TRUE(call("start_recording"));
  const float one[] = {0.25f};
  ASSERT_TRUE(host->wait_for_stream(15s)->push(std::span<const float>(one)));
  auto stopped = call("stop_recording");
  ASSERT_TRUE(stopped);
  EXPECT_NE(stopped->dump().find(R"("durationSeconds":0.33333334,)"), std::string::npos) << stopped->dump();

  voxquill_lib::recorder::RecordingResult r;
  r.duration_seconds = 2.0f;
  // The samples follow the same rule: 0.1f must print as 0.1, not as 0.10000000149011612. A whole
  // duration keeps its decimal, 2.0.
  r.audio_data = {0.1f};
  EXPECT_EQ(voxquill_lib::recorder::recording_result_json(r).dump(),
            R"({"audioData":[0.1],"sampleRate":0,"channels":0,"durationSeconds":2.0,"filePath":null})");
}

TEST_F(RecorderCommands, SampleRateAbsentOrNullMeans16000) {
  for (Json rate : {Json(nullptr), Json(44100)}) {
    auto args = init_args("r", dir.path());
    args["sampleRate"] = rate;
    // The count is taken before the call so that the wait skips the stream of the previous round,
    // whose rate would be the wrong one. No start is needed, since initializing already builds the
    // stream.
    const auto before = host->streams_built();
    ASSERT_TRUE(call("init_recording_session", args));
    auto stream = host->wait_for_stream(15s, before);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->config.sample_rate, rate.is_null() ? 16000u : 44100u);
  }
  EXPECT_TRUE(logs.contains("sample_rate=Some(44100)"));
}

TEST_F(RecorderCommands, AFileAsOutputFolderIsRefusedAndTheSessionKept) {
  ASSERT_TRUE(call("init_recording_session", init_args("keep", dir.path())));
  ASSERT_TRUE(call("start_recording"));
  auto plain = dir.path() / "plain";
  { std::ofstream(plain) << "x"; }
  auto refused = call("init_recording_session", init_args("x", plain));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Json("Output path is not a directory: \"" + plain.string() + "\""));
  // An accepted call would have closed the running session, so the folder must be checked before
  // the old session is touched.
  EXPECT_EQ(call("get_current_recording_id").value(), Json("keep"));

  // A folder cannot be created below a plain file, so this fails while creating it, with the
  // system's reason in the message, and not at the directory check above.
  auto blocked = call("init_recording_session", init_args("x", plain / "below"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), Json("Failed to create output folder: Not a directory"));
}

TEST_F(RecorderCommands, RecordingIdsThatEscapeTheFolderAreRefusedBeforeAnythingIsCreated) {
  auto folder = dir.path() / "not-yet";
  // The id becomes the file name: ../evil inside not-yet would put evil.wav one level up, in the
  // temporary folder. It is checked before the output folder is created, so not-yet must not exist
  // either.
  auto refused = call("init_recording_session", init_args("../evil", folder));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Json("Invalid recording id: \"../evil\""));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "evil.wav"));
}

TEST_F(RecorderCommands, ArgumentErrorsComeFromTheDecoder) {
  struct Case {
    Json args;
    std::string error;
  };
  // Errors are compared by their start. The missing key is given with its full text, while the
  // entries ending in a colon fix only the argument and command named.
  const Case cases[] = {
      {Json{{"recordingId", "a"}, {"outputFolder", "/tmp"}},
       "invalid args `deviceIdentifier` for command `init_recording_session`: command init_recording_session missing "
       "required key deviceIdentifier"},
      {Json{{"deviceIdentifier", "Mic"}, {"recordingId", 5}, {"outputFolder", "/tmp"}},
       "invalid args `recordingId` for command `init_recording_session`: "},
      {Json{{"deviceIdentifier", "Mic"}, {"recordingId", "a"}, {"outputFolder", "/tmp"}, {"sampleRate", -1}},
       "invalid args `sampleRate` for command `init_recording_session`: "},
      {Json{{"deviceIdentifier", "Mic"}, {"recordingId", "a"}, {"outputFolder", "/tmp"}, {"sampleRate", 1.5}},
       "invalid args `sampleRate` for command `init_recording_session`: "},
  };
  for (const auto& c : cases) {
    auto reply = call("init_recording_session", c.args);
    ASSERT_FALSE(reply) << c.args.dump();
    EXPECT_TRUE(reply.error().get<std::string>().starts_with(c.error)) << reply.error();
  }
  EXPECT_FALSE(logs.contains("Initializing recording session")) << "the body did not run";
  // Bad arguments must be refused before the audio host is asked for a stream.
  EXPECT_EQ(host->builds_started(), 0u);
}

TEST(RecorderCommandsWithoutState, AnswerAnErrorInsteadOfCrashing) {
  voxquill_test::FakeApp app;
  voxquill_lib::dispatch::CommandTable table;
  // No AppData is managed in this app, so the command finds no recorder state and has to answer
  // with an error.
  voxquill_lib::recorder::register_recorder_commands(table);
  std::promise<CommandReply> answered;
  voxquill_lib::dispatch::run_command(
      *table.find("get_current_recording_id"),
      voxquill_lib::dispatch::CommandCall{"get_current_recording_id", Json::object(), "main", &app},
      voxquill_lib::dispatch::Reply("x", [&](CommandReply r) { answered.set_value(std::move(r)); }));
  auto reply = answered.get_future().get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), Json("The recorder state is not available"));
}

}  // namespace
