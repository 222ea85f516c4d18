// The three transcription commands end to end: the command table and its runner, the real
// conversion, the registered ModelManager and the real engines on generated test models.
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <asio/post.hpp>

#include "dispatch/command_table.h"
#include "fake_app.h"
#include "log_capture.h"
#include "transcription/commands.h"
#include "transcription/model_manager.h"
#include "wav_fixture.h"

namespace fs = std::filesystem;
namespace vt = voxquill_lib::transcription;
using voxquill_lib::dispatch::Json;
using namespace voxquill_test;

namespace {

class TranscriptionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    vt::register_transcription_commands(table_);
    app_.state().manage(std::make_shared<vt::ModelManager>());
  }

  voxquill_lib::dispatch::CommandReply call(const std::string& command, Json args) {
    const auto* entry = table_.find(command);
    EXPECT_NE(entry, nullptr) << command;
    if (!entry) return std::unexpected(Json("no such command"));
    std::promise<voxquill_lib::dispatch::CommandReply> reply;
    voxquill_lib::dispatch::run_command(
        *entry, {command, std::move(args), "main", &app_},
        voxquill_lib::dispatch::Reply(command,
                                      [&](voxquill_lib::dispatch::CommandReply r) { reply.set_value(std::move(r)); }));
    return reply.get_future().get();
  }

  // One second of a 48 kHz stereo float recording, as the recorder writes it.
  static Json recording() { return Json::binary(float_wav(48000, 2, interleave(sine(440, 48000, 48000, 0.3), 2))); }

  voxquill_lib::dispatch::CommandTable table_;
  FakeApp app_;
};

}  // namespace

TEST_F(TranscriptionCommands, EachEngineTurnsARecordingIntoItsText) {
  struct Case {
    const char* command;
    std::string model;
    std::string text;
  } cases[] = {
      {"transcribe_audio_whisper", VOXQUILL_FIXTURE_WHISPER_PHRASE, VOXQUILL_FIXTURE_WHISPER_PHRASE_TEXT},
      // The cache loads Parakeet with quantized files preferred; the fixture's int8 joint shifts every
      // token by one, so this text also shows that the int8 files were the ones used.
      {"transcribe_audio_parakeet", VOXQUILL_FIXTURE_PARAKEET_DIR, "world. How are you? a"},
      {"transcribe_audio_moonshine", VOXQUILL_FIXTURE_MOONSHINE_DIR, VOXQUILL_FIXTURE_MOONSHINE_TEXT},
      // Back to Whisper: the cache switches kind and the model answers again.
      {"transcribe_audio_whisper", std::string(VOXQUILL_FIXTURE_WHISPER_PHRASE), VOXQUILL_FIXTURE_WHISPER_PHRASE_TEXT},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, {{"audioData", recording()}, {"modelPath", c.model}});
    ASSERT_TRUE(reply.has_value()) << c.command << ": " << reply.error().dump();
    EXPECT_EQ(*reply, Json(c.text)) << c.command;
  }
}

TEST_F(TranscriptionCommands, AcceptsANumberArrayAndTheOptionalWhisperArguments) {
  auto bytes = float_wav(16000, 1, sine(300, 16000, 16000, 0.3));
  Json array = Json::array();
  for (auto b : bytes) array.push_back(b);
  auto reply = call("transcribe_audio_whisper", {{"audioData", array},
                                                 {"modelPath", VOXQUILL_FIXTURE_WHISPER_PHRASE},
                                                 {"language", "en"},
                                                 {"initialPrompt", nullptr}});
  ASSERT_TRUE(reply.has_value()) << reply.error().dump();
  EXPECT_EQ(*reply, Json(VOXQUILL_FIXTURE_WHISPER_PHRASE_TEXT));
}

TEST_F(TranscriptionCommands, FailuresAnswerWithNamedErrorObjects) {
  const std::string missing_model = "/nonexistent/ggml-missing.bin";
  auto reply = call("transcribe_audio_whisper", {{"audioData", recording()}, {"modelPath", missing_model}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error()["name"], "ModelLoadError");
  EXPECT_TRUE(reply.error()["message"].get<std::string>().starts_with("Failed to load Whisper model: "))
      << reply.error().dump();
  EXPECT_EQ(reply.error().size(), 2u);
  EXPECT_EQ(reply.error().begin().key(), "name");

  // A file that is no model: the page reads why, not only that no context was made.
  const auto not_a_model =
      std::filesystem::temp_directory_path() / ("voxquill-not-a-model-" + std::to_string(::getpid()) + ".bin");
  { std::ofstream(not_a_model) << "this is a text file, not a whisper.cpp model"; }
  reply = call("transcribe_audio_whisper", {{"audioData", recording()}, {"modelPath", not_a_model.string()}});
  std::filesystem::remove(not_a_model);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error()["name"], "ModelLoadError");
  EXPECT_EQ(reply.error()["message"],
            "Failed to load Whisper model: Failed to create a new whisper context. Reason: not a whisper.cpp model "
            "(bad magic)");

  reply = call("transcribe_audio_parakeet", {{"audioData", recording()}, {"modelPath", "/nonexistent/parakeet"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error()["name"], "ModelLoadError");
  EXPECT_TRUE(reply.error()["message"].get<std::string>().starts_with("Failed to load Parakeet model: "));

  // Bytes that no tier can read: the ffmpeg tier's failure reaches the interface.
  reply =
      call("transcribe_audio_moonshine", {{"audioData", Json::binary({'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'})},
                                          {"modelPath", VOXQUILL_FIXTURE_MOONSHINE_DIR}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error()["name"], "AudioReadError");
  const auto ffmpeg_message = reply.error()["message"].get<std::string>();
  EXPECT_TRUE(ffmpeg_message.starts_with("FFmpeg conversion failed: ")) << reply.error().dump();
  // Real ffmpeg: what it says about the input, without its version and build banner.
  EXPECT_NE(ffmpeg_message.find("Invalid data found when processing input"), std::string::npos) << ffmpeg_message;
  EXPECT_EQ(ffmpeg_message.find("configuration:"), std::string::npos) << ffmpeg_message;
  EXPECT_EQ(ffmpeg_message.find("ffmpeg version"), std::string::npos) << ffmpeg_message;

  // Argument errors are the dispatcher's plain strings.
  reply = call("transcribe_audio_whisper", {{"audioData", recording()}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), Json("invalid args `modelPath` for command `transcribe_audio_whisper`: command "
                                "transcribe_audio_whisper missing required key modelPath"));
  reply = call("transcribe_audio_whisper", {{"audioData", recording()}, {"modelPath", "x"}, {"language", 5}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().is_string());
}

TEST_F(TranscriptionCommands, AudioWithoutSamplesAnswersEmptyWithoutTouchingTheModel) {
  // An invalid model path would fail to load: the empty answer shows no load was tried.
  for (const char* command : {"transcribe_audio_whisper", "transcribe_audio_parakeet", "transcribe_audio_moonshine"}) {
    auto reply = call(command, {{"audioData", Json::binary(float_wav(48000, 2, {}))}, {"modelPath", "/nonexistent"}});
    ASSERT_TRUE(reply.has_value()) << command << ": " << reply.error().dump();
    EXPECT_EQ(*reply, Json("")) << command;
  }
}

TEST_F(TranscriptionCommands, MoonshineVariantComesFromTheDirectoryName) {
  // The directories do not exist: the load fails after the variant was chosen and logged.
  struct Case {
    const char* path;
    const char* debug;
    const char* warning;  // empty: none
  } cases[] = {
      {"/nonexistent/moonshine-base-en/", "extracted Moonshine variant='base' from path 'moonshine-base-en'", ""},
      {"/nonexistent/moonshine-Base-en", "extracted Moonshine variant='Base' from path 'moonshine-Base-en'",
       "unknown Moonshine variant 'Base' in path 'moonshine-Base-en', defaulting to tiny"},
      {"/nonexistent/moonshine", "extracted Moonshine variant='tiny' from path 'moonshine'", ""},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    auto reply = call("transcribe_audio_moonshine", {{"audioData", recording()}, {"modelPath", c.path}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error()["name"], "ModelLoadError") << reply.error().dump();
    EXPECT_TRUE(logs.has(std::string("debug|[Transcription] ") + c.debug)) << c.path;
    const bool warned = logs.has(std::string("warning|[Transcription] ") + c.warning);
    EXPECT_EQ(warned, *c.warning != 0) << c.path;
  }
}

TEST_F(TranscriptionCommands, EmptyAudioWarnsAndAnswersEmpty) {
  LogCapture logs;
  auto reply = call("transcribe_audio_parakeet",
                    {{"audioData", Json::binary(pcm16_wav(16000, 1, {}))}, {"modelPath", "/nonexistent"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, Json(""));
  EXPECT_TRUE(logs.has("debug|[Audio Conversion] tier 1: audio is already in correct format (16kHz mono 16-bit PCM)"));
  EXPECT_TRUE(logs.has("warning|[Extract Samples] no samples extracted from audio"));
  EXPECT_TRUE(logs.has("warning|[Transcription] no samples extracted, returning empty transcription"));
}

// Resident anonymous memory of this process, in MiB: what it allocated itself.
double anonymous_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("RssAnon:")) return std::stod(line.substr(8)) / 1024.0;
  }
  return -1;
}

// Each transcription used to leave megabytes behind (engine buffers and conversions kept by the
// malloc arena of whichever pool thread ran them): 11.4-14.1 MiB over these 30 Whisper calls, as
// each pool thread in turn built its own. Now the heap only settles, in steps of 0.75 MiB over the
// first twenty-odd calls (3.7-4.5 MiB here, 6 MiB on a loaded machine), then stays at its size.
TEST_F(TranscriptionCommands, RepeatedTranscriptionsLeaveTheProcessAtItsSize) {
  const Json audio = recording();
  auto transcribe = [&] {
    auto reply =
        call("transcribe_audio_whisper", {{"audioData", audio}, {"modelPath", VOXQUILL_FIXTURE_WHISPER_PHRASE}});
    ASSERT_TRUE(reply.has_value()) << reply.error().dump();
  };
  for (int i = 0; i < 3; ++i) transcribe();
  const double warm = anonymous_mib();
  for (int i = 0; i < 30; ++i) transcribe();
  const double after = anonymous_mib();
  EXPECT_LT(after - warm, 9.0) << warm << " MiB after 3 calls, " << after << " MiB after 33";
}
