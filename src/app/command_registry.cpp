/*
 * Assembles the table of commands by passing one CommandTable through the register function of
 * each feature area in turn. The features supply their own handlers; this code decides which of
 * them are included and gives them the paths they need.
 */
#include "app/command_registry.h"

#include "app/app_paths.h"

#include "download/download.h"
#include "fn_key_listener/fn_key_listener.h"
#include "markdown/markdown_commands.h"
#include "paste/paste.h"
#include "process/kill_child_process.h"
#include "process/send_sigint.h"
#include "process/shell_commands.h"
#include "recorder/commands.h"
#include "recorder/recovery_commands.h"
#include "transcription/commands.h"

namespace voxquill_lib::app {

using dispatch::CommandTable;

// Each call builds a fresh table and returns it by value, so the caller owns it. A new feature's
// commands are added by another register call here.
CommandTable build_command_table() {
  CommandTable table;
  paste::register_paste_commands(table);                                   // write_text, simulate_enter_keystroke
  fn_key_listener::register_fn_key_commands(table);                        // initialize_fn_key_listener
  process::register_shell_commands(table);                                 // spawn_command, execute_command
  process::register_graceful_shutdown_commands(table);                     // send_sigint
  // The recordings folder is worked out once, at registration, from the environment of that
  // moment; it is not created here.
  process::register_kill_child_command(table, data_dir() / "recordings");  // kill_child_process
  markdown::register_markdown_commands(table);                             // the four notes-file commands
  recorder::register_recorder_commands(table);                             // the seven recorder commands
  recorder::register_recovery_commands(table);                             // recover_interrupted_recordings
  transcription::register_transcription_commands(table);                   // the three transcription commands
  download::register_download_commands(table);                             // download_model_file
  return table;
}

}  // namespace voxquill_lib::app
