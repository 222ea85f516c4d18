#pragma once
// Application: the real App (app.h), over GTK 3 and WebKitGTK, and the application's lifecycle.
//
// The desktop application over GTK 3 and WebKitGTK, and its lifecycle: one GtkApplication (one
// instance per user, single_instance.h), windows and web views by label sharing one web context
// and one persistent data folder, the embedded interface and local files and uploads on the
// schemes of schemes/, calls from the pages through the page bridge and its router (ipc/), events back
// to the pages' listeners.
//
//   Application app(options);
//   app.add_plugin(...);                      // in order; the first one's init runs first
//   app.set_setup(...); app.set_command_handler(...); app.set_context(std::move(context));
//   auto built = app.build();                 // single-instance check, then plugin init
//   if (built && *built == Application::Role::Secondary) exit(0);
//   return app.run(on_run_event);             // the GTK main loop
//
// Everything but the App interface runs on the main thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/app/app.h"
#include "platform/desktop/app/app_context.h"
#include "platform/desktop/ipc/command_handler.h"
#include "platform/desktop/ipc/event_hub.h"
#include "platform/desktop/ipc/reply.h"
#include "platform/desktop/plugin_host/plugin.h"

namespace platform::desktop {

class WebWindow;

struct ApplicationOptions {
  std::string identifier;              // the GApplication id, "com.voxquill.app"
  std::filesystem::path web_data_dir;  // IndexedDB, local storage: shared by every window
  std::filesystem::path web_cache_dir;
  // The web process module that lets pages hand bytes over in memory files (page_extension/);
  // without it, pages upload them to the upload scheme.
  std::filesystem::path web_extensions_dir;
  // Folders the local-file scheme serves from, besides the one the main window declares
  // (local_file_scope.h).
  std::vector<std::filesystem::path> file_roots;
  // Where the declared folder is kept for the next run (empty: not kept).
  std::filesystem::path declared_folder_record;
  bool automation = false;             // let WebKitWebDriver drive the windows
  std::vector<std::string> arguments;  // the process's command line, forwarded on a second launch
  asio::any_io_executor tasks;
  asio::any_io_executor blocking;
};

enum class RunEvent { Ready, ExitRequested, Exit };

class Application final : public App {
 public:
  enum class Role { Primary, Secondary };

  using SetupFn = std::function<std::expected<void, std::string>(Application&)>;
  using SecondInstanceFn = std::function<void(Application&, std::vector<std::string> args, std::string cwd)>;
  using RunEventFn = std::function<void(Application&, RunEvent)>;

  explicit Application(ApplicationOptions options);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Builder steps (before build()).
  bool add_plugin(std::unique_ptr<Plugin> plugin);
  void set_setup(SetupFn setup);
  void set_second_instance_handler(SecondInstanceFn handler);
  // Receives every page call that is not a plugin operation (the application's commands).
  void set_command_handler(std::unique_ptr<CommandHandler> commands);
  void set_context(AppContext context);

  // Claims the single instance and only as the primary instance initialises the plugins in
  // order. A secondary instance has handed its command line over and should end with status 0.
  std::expected<Role, std::string> build();

  // Runs the main loop: creates the configured windows, runs the set-up routine, reports Ready,
  // and returns the exit code when the application quits. A window or set-up failure is fatal.
  int run(RunEventFn on_run_event);

  // Ends the main loop with `code`.
  void exit(int code);

  // Runs `task` on the main thread once the first shown window's page has painted, for work no
  // first frame shows: it would otherwise take the processor from the start-up. Also runs when
  // that window goes before painting, when its page fails to load, when no window is shown at
  // start, and at the latest some seconds after start. A task added after that runs at once (on
  // the main loop's next turn).
  void after_first_paint(std::function<void()> task);

  // App
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> fn) override;
  asio::any_io_executor task_executor() override;
  asio::any_io_executor blocking_executor() override;
  bool focus_window(std::string_view label) override;
  bool show_window(std::string_view label) override;
  bool set_always_on_top(std::string_view label, bool on) override;
  bool set_visible_on_all_workspaces(std::string_view label, bool on) override;
  bool set_effect_material(std::string_view label, int material) override;

  // For plugins (main thread).
  const AppContext& context() const;
  EventHub& events();
  WebWindow* window(std::string_view label);
  std::vector<std::string> window_labels() const;
  std::expected<void, std::string> create_window(const WindowConfig& config);
  // The user picked `folder` in a folder dialog: the main window may declare it (local_file_scope.h).
  void folder_picked_by_user(const std::filesystem::path& folder);
  // Messages the single-instance check wants logged once logging is up.
  const std::vector<std::string>& startup_warnings() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::desktop
