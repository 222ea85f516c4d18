#include "lib/command_registry.h"

#include "command/download.h"
#include "command/shell_commands.h"
#include "fn_key_listener/fn_key_listener.h"
#include "graceful_shutdown/send_sigint.h"
#include "lib/paste.h"
#include "markdown/markdown_commands.h"
#include "recorder/commands.h"
#include "transcription/commands.h"

namespace voxquill_lib {

CommandTable build_command_table() {
  CommandTable table;
  register_paste_commands(table);                           // write_text, simulate_enter_keystroke
  fn_key_listener::register_fn_key_commands(table);         // initialize_fn_key_listener
  command::register_shell_commands(table);                  // spawn_command, execute_command
  graceful_shutdown::register_graceful_shutdown_commands(table);  // send_sigint
  markdown::register_markdown_commands(table);              // the four notes-file commands
  recorder::register_recorder_commands(table);              // the seven recorder commands
  transcription::register_transcription_commands(table);    // the three transcription commands
  command::register_download_commands(table);               // download_model_file
  return table;
}

}  // namespace voxquill_lib
