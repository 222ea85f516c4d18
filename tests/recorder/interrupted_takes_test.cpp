// The mark a take leaves while it runs, and the recovery of the takes whose marks outlived their
// process, through the commands against the scripted audio host.
#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include <asio/post.hpp>  // fake_app.h posts without including it
#include "platform/audio/fake_audio_host.h"
#include "recorder/commands.h"
#include "recorder/recovery_commands.h"
#include "recorder/take_marker.h"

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
using voxquill_lib::recorder::TakeMarker;

class InterruptedTakes : public ::testing::Test {
 protected:
  InterruptedTakes() {
    host->add_device({.name = "Mic", .configs = {{1, 1, 192000, std::nullopt, std::nullopt, SampleFormat::F32}}});
    app.state().manage(std::make_shared<AppData>([h = host] { return h; }));
    voxquill_lib::recorder::register_recorder_commands(table);
    voxquill_lib::recorder::register_recovery_commands(table);
  }

  CommandReply call(const std::string& name, Json args = Json::object()) {
    const auto* entry = table.find(name);
    if (entry == nullptr) return std::unexpected(Json("no such command"));
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    voxquill_lib::dispatch::run_command(
        *entry, voxquill_lib::dispatch::CommandCall{name, std::move(args), "main", &app},
        voxquill_lib::dispatch::Reply(name, [&](CommandReply r) { answered.set_value(std::move(r)); }));
    if (reply.wait_for(10s) != std::future_status::ready) return std::unexpected(Json("no answer in time"));
    return reply.get();
  }
  bool record(const std::string& id) {
    const auto before = host->streams_built();
    if (!call("init_recording_session",
              Json{{"deviceIdentifier", "Mic"}, {"recordingId", id}, {"outputFolder", dir.path().string()}}))
      return false;
    if (!call("start_recording")) return false;
    auto stream = host->wait_for_stream(15s, before);
    std::vector<float> samples(1600, 0.25f);
    return stream && stream->push(std::span<const float>(samples));
  }
  bool marked(const std::string& id) const { return std::filesystem::exists(TakeMarker::path_for(dir.path(), id)); }
  CommandReply recover() { return call("recover_interrupted_recordings", Json{{"folder", dir.path().string()}}); }

  TempDir dir;
  LogCapture logs;
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  voxquill_test::FakeApp app;
  voxquill_lib::dispatch::CommandTable table;
};

TEST_F(InterruptedTakes, ATakeIsMarkedUntilItEnds) {
  for (const char* ending : {"stop_recording", "cancel_recording", "close_recording_session"}) {
    SCOPED_TRACE(ending);
    ASSERT_TRUE(record("t1"));
    EXPECT_TRUE(marked("t1"));
    ASSERT_TRUE(call(ending));
    EXPECT_FALSE(marked("t1"));
    ASSERT_TRUE(call("close_recording_session"));
  }
  // A new session closes the one before it, and that take's mark goes with it.
  ASSERT_TRUE(record("first"));
  ASSERT_TRUE(record("second"));
  EXPECT_FALSE(marked("first"));
  EXPECT_TRUE(marked("second"));
  // The take being recorded is never offered for recovery, and keeps its mark.
  EXPECT_EQ(recover().value(), Json::array());
  EXPECT_TRUE(marked("second"));
}

TEST_F(InterruptedTakes, ATakeWhoseMarkOutlivedItsProcessIsRepairedAndReportedOnce) {
  // What a killed run leaves: a session file still declaring the placeholder sizes, and its mark.
  const auto file = dir.path() / "cut.wav";
  {
    std::ofstream out(file, std::ios::binary);
    const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A',  'V',  'E',  'f',  'm', 't',
                                     ' ', 16,  0,   0,   0,    3,    0,    1,    0,   0x80, 0x3E, 0,    0,    0,   0xFA,
                                     0,   0,   4,   0,   32,   0,    'd',  'a',  't', 'a',  0xFF, 0xFF, 0xFF, 0xFF};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<float> samples(8000, 0.5f);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
  }
  // Its last samples were written at a known time.
  struct timespec times[2] = {{1'797'500'000, 250'000'000}, {1'797'500'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  { std::ofstream(TakeMarker::path_for(dir.path(), "cut")); }
  // A mark whose file is gone, and a finished take without a mark: neither is a recording to make.
  { std::ofstream(TakeMarker::path_for(dir.path(), "gone")); }
  { std::ofstream(dir.path() / "done.wav") << "finished long ago"; }

  auto found = recover();
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u) << found->dump();
  EXPECT_EQ((*found)[0].dump(), Json({{"recordingId", "cut"},
                                      {"filePath", file.string()},
                                      {"recordedAt", "2026-12-17T09:33:20.250Z"},
                                      {"durationSeconds", 0.5}})
                                    .dump());
  auto bytes = read_bytes(file);
  EXPECT_EQ(u32_at(bytes, 40), 8000u * 4);
  EXPECT_EQ(u32_at(bytes, 4), 8000u * 4 + 36);
  EXPECT_FALSE(marked("cut"));
  EXPECT_FALSE(marked("gone"));
  EXPECT_EQ(recover().value(), Json::array()) << "each take is reported once";
}

}  // namespace
