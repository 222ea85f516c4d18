#pragma once
// Where every page call goes after the page bridge has read it:
//
//   route ─ upload placeholders → bytes (upload_store.h)
//         ─┬─ "plugin:<id>|<op>" → route_plugin: window's permissions → plugin's handler
//          └─ any other name     → route_command: the application's CommandHandler
//
// A name nothing answers to is rejected with "Command <name> not found". Handlers run through
// call_guarded(), so a throwing handler rejects its call with the reason. Main thread only.
#include <memory>
#include <string>

#include "platform/desktop/ipc/command_handler.h"
#include "platform/desktop/ipc/page_call.h"
#include "platform/desktop/ipc/reply.h"
#include "platform/desktop/plugin_host/permission_table.h"
#include "platform/desktop/plugin_host/plugin.h"
#include "platform/desktop/schemes/upload_store.h"

namespace platform::desktop {

class Application;

class Router {
 public:
  // `permissions` must outlive the router; `app` is handed to plugin handlers (null in tests).
  Router(const PermissionTable& permissions, Application* app);

  PluginRegistry& plugins() { return plugins_; }
  void set_command_handler(std::unique_ptr<CommandHandler> commands) { commands_ = std::move(commands); }
  // Where the calls' upload placeholders are resolved (upload_store.h); `store` must outlive the router.
  void set_upload_store(UploadStore* store) { uploads_ = store; }
  UploadStore* upload_store() const { return uploads_; }

  void route(PageCall call, Reply reply);

 private:
  void route_plugin(PageCall call, Reply reply);
  void route_command(PageCall call, Reply reply);

  const PermissionTable& permissions_;
  Application* app_;
  PluginRegistry plugins_;
  std::unique_ptr<CommandHandler> commands_;
  UploadStore* uploads_ = nullptr;
};

}  // namespace platform::desktop
