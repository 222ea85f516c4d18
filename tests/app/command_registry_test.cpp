// The dispatcher's table holds exactly the application's 23 commands; send_sigint alone runs
// inside the dispatch.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "app/command_registry.h"

namespace {

// Twenty-three distinct names, which the size check below relies on. The array's length is written
// out, so one name too many does not compile, while one too few leaves an empty view at the end
// that is looked up like the others.
constexpr std::array<std::string_view, 23> kCommands = {"write_text",
                                                        "simulate_enter_keystroke",
                                                        "initialize_fn_key_listener",
                                                        "spawn_command",
                                                        "execute_command",
                                                        "send_sigint",
                                                        "kill_child_process",
                                                        "count_markdown_files",
                                                        "read_markdown_files",
                                                        "write_markdown_files",
                                                        "delete_files_in_directory",
                                                        "enumerate_recording_devices",
                                                        "init_recording_session",
                                                        "start_recording",
                                                        "stop_recording",
                                                        "cancel_recording",
                                                        "close_recording_session",
                                                        "get_current_recording_id",
                                                        "recover_interrupted_recordings",
                                                        "transcribe_audio_whisper",
                                                        "transcribe_audio_parakeet",
                                                        "transcribe_audio_moonshine",
                                                        "download_model_file"};

// Looks up each expected name and then compares the sizes. With all 23 names found and none of
// them repeated, an equal size leaves no room for an entry that the list lacks.
TEST(CommandRegistry, HoldsEveryApplicationCommandAndNothingElse) {
  const auto table = voxquill_lib::app::build_command_table();
  for (auto name : kCommands) {
    const auto* entry = table.find(name);
    // Stops the test at a missing name, as the next line reads through the pointer.
    ASSERT_NE(entry, nullptr) << name;
    // Comparing two booleans checks both directions: send_sigint has to be Sync, and a Sync mode
    // on another command fails as well.
    EXPECT_EQ(entry->mode == voxquill_lib::dispatch::RunMode::Sync, name == "send_sigint") << name;
  }
  EXPECT_EQ(table.size(), kCommands.size());
}

}  // namespace
