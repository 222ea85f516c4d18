#pragma once
// The table of application commands and the types every command body uses.
//
// A body either answers when it returns (CommandBody, on the task or the blocking pool, or
// synchronously inside the dispatch) or takes the call's Reply and answers later
// (AsyncCommandBody, for bodies that wait on timers or callbacks). Every call is answered exactly
// once: a Reply dropped unanswered rejects the call, and a body that throws is answered with its
// message. Arguments decode with CommandArgs.
//
//   CommandTable table;
//   table.add("get_current_recording_id", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
//     ...
//     return Json(nullptr);
//   });
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/desktop/ipc/command_args.h"
#include "platform/desktop/ipc/reply.h"

namespace platform::desktop {
class App;
}

namespace voxquill_lib::dispatch {

using Json = nlohmann::ordered_json;
using platform::desktop::CommandArgs;
using platform::desktop::Reply;

// Success value, or the error value that rejects the call (a message string for most commands;
// an object for the transcription commands). Binary values travel as Json binary.
using CommandReply = platform::desktop::ReplyValue;

struct CommandCall {
  std::string command;
  Json args;           // the arguments object as it arrived (binary arguments as Json binary)
  std::string window;  // label of the calling window, taken from the web view, never the message
  platform::desktop::App* app = nullptr;
};

enum class RunMode {
  Sync,      // inside the dispatch, on the main thread (send_sigint only)
  Task,      // on the runtime's task pool
  Blocking,  // on the runtime's blocking pool (bodies that block: recorder, transcription, files)
};

using CommandBody = std::function<CommandReply(const CommandCall&)>;
using AsyncCommandBody = std::function<void(CommandCall, Reply)>;

class CommandTable {
 public:
  struct Entry {
    RunMode mode = RunMode::Task;
    CommandBody body;             // set for bodies that answer on return
    AsyncCommandBody async_body;  // set for bodies that answer through their Reply
  };

  void add(std::string name, RunMode mode, CommandBody body);
  // The body starts on the task pool and answers through its Reply.
  void add_async(std::string name, AsyncCommandBody body);

  // Exact, case-sensitive match; null when no command has that name.
  const Entry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// Runs one call's body as its entry says and answers through `reply`. A body that throws is
// answered with the exception's message. Sync entries run on the calling thread.
void run_command(const CommandTable::Entry& entry, CommandCall call, Reply reply);

}  // namespace voxquill_lib::dispatch
