#pragma once
// The application's commands as the desktop router reaches them: each page call that is not a
// plugin operation becomes a CommandCall for the dispatcher (invoke_handler), with the calling
// window and the application handle.
#include "dispatch/command_table.h"
#include "platform/desktop/app/app.h"
#include "platform/desktop/ipc/command_handler.h"

namespace voxquill_lib::dispatch {

class CommandBridge final : public platform::desktop::CommandHandler {
 public:
  // `app` must outlive the bridge.
  CommandBridge(CommandTable table, platform::desktop::App& app) : table_(std::move(table)), app_(app) {}

  bool invoke(platform::desktop::PageCall call, Reply& reply) override;

 private:
  const CommandTable table_;
  platform::desktop::App& app_;
};

}  // namespace voxquill_lib::dispatch
