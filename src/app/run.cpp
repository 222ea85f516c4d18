#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/command_registry.h"
#include "app/crash_log.h"
#include "app/logging_setup.h"
#include "app/login_shell_path.h"
#include "app/on_second_instance.h"
#include "app/setup_app.h"
#include "dispatch/command_bridge.h"
#include "logging/fatal.h"
#include "logging/log.h"
#include "platform/audio/pulse_library.h"
#include "platform/desktop/app/application.h"
#include "platform/desktop/schemes/embedded_assets.h"
#include "platform/plugins/app/app_plugin.h"
#include "platform/plugins/autostart/autostart_plugin.h"
#include "platform/plugins/clipboard/clipboard_plugin.h"
#include "platform/plugins/dialog/dialog_plugin.h"
#include "platform/plugins/event/event_plugin.h"
#include "platform/plugins/fs/fs_plugin.h"
#include "platform/plugins/global-shortcut/global_shortcut_plugin.h"
#include "platform/plugins/http/http_plugin.h"
#include "platform/plugins/log/log_plugin.h"
#include "platform/plugins/macos-permissions/macos_permissions_plugin.h"
#include "platform/plugins/notification/notification_plugin.h"
#include "platform/plugins/opener/opener_plugin.h"
#include "platform/plugins/os/os_plugin.h"
#include "platform/plugins/path/path_plugin.h"
#include "platform/plugins/process/process_plugin.h"
#include "platform/plugins/resources/resources_plugin.h"
#include "platform/plugins/secrets/secrets_plugin.h"
#include "platform/plugins/tray/tray_plugins.h"
#include "platform/plugins/updater/updater_plugin.h"
#include "platform/plugins/webview/webview_plugin.h"
#include "platform/plugins/window/window_plugin.h"
#include "process/path_gate.h"
#include "recorder/commands.h"
#include "transcription/model_manager.h"

namespace voxquill_lib::app {

using dispatch::CommandBridge;

namespace {

using platform::desktop::AppContext;
using platform::desktop::Application;
using platform::desktop::Json;

constexpr std::size_t context_stack_size = 8u << 20;

// Builds the application context on a short-lived thread with a large stack, as the framework
// does for its generated context; the main thread waits for it.
AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = build_app_context(platform::desktop::embedded_assets());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) logging::fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

std::filesystem::path program_path() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

platform::system::AppDirectories app_directories() {
  return {config_dir(), data_dir(), data_dir(), cache_dir(), log_dir(), program_path().parent_path(), temp_dir()};
}

// End-to-end tests answer the file dialogs from a file; only a program under automation reads it.
std::optional<std::filesystem::path> dialog_replies(bool automation) {
  const char* file = std::getenv("VOXQUILL_TEST_DIALOG_REPLIES");
  if (!automation || !file || !*file) return std::nullopt;
  return std::filesystem::path(file);
}

// The login shell may take a second or more (a heavy profile); the window need not wait for it,
// only the children we start do (path_gate.h). Replacing an existing PATH swaps one pointer in
// the environment, which readers on other threads see whole; without a PATH the array itself
// would grow under them, so that rare case stays in line. Returns whether the shell is still to
// run (start_path_from_login_shell).
bool close_path_gate_for_login_shell() {
  if (std::getenv("PATH") == nullptr) {
    fix_path_from_login_shell();
    return false;
  }
  process::PathGate::instance().close();
  return true;
}

// A login profile can start dozens of processes (version managers, completions): run beside the
// start-up they took the processor from the window and its web process, and the first paint came
// about half a second later. Nothing on screen needs PATH, so the shell starts once the main
// window has painted; children asked for before then wait at the gate.
void start_path_from_login_shell() {
  std::thread([] {
    pthread_setname_np(pthread_self(), "login-path");
    process::PathGate::instance().let_this_thread_pass();
    fix_path_from_login_shell();
    process::PathGate::instance().open();
  }).detach();
}

// The sound server's client library is opened on first use, so it does not load before the
// window shows; opened once the window has painted, the first recording does not wait for it.
void preload_sound_client() {
  std::thread([] {
    pthread_setname_np(pthread_self(), "sound-preload");
    platform::audio::preload_client_library();
  }).detach();
}

// The windows draw in software (web_window.cpp turns hardware acceleration off), yet GTK picks its
// GL visuals when the display opens and WebKit probes EGL for its DMA-BUF renderer when the web
// context is made: each loads Mesa and LLVM on the main thread, most of a second before the window
// can map on a slow machine, and the mapped libraries stay resident for nothing. A user's own
// setting of either variable wins. Set before any thread starts, since setenv may move the
// environment under a reader.
void skip_unused_gl() {
  setenv("GDK_GL", "disable", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace

void run_main_future(Runtime& runtime, std::vector<std::string> args) {
  install_crash_log_hook();
  const bool path_from_shell = close_path_gate_for_login_shell();

  bool automation = false;
  for (const auto& arg : args) automation = automation || arg == "--automation";

  platform::desktop::ApplicationOptions options;
  options.identifier = std::string(app_identifier);
  options.web_data_dir = data_dir() / "webview";
  options.web_cache_dir = cache_dir() / "webview";
  options.web_extensions_dir = program_path().parent_path() / "web-extensions";
  options.file_roots = {data_dir()};
  options.declared_folder_record = config_dir() / "recordings-folder";
  options.automation = automation;
  options.arguments = std::move(args);
  options.tasks = runtime.tasks();
  options.blocking = runtime.blocking();
  Application app(std::move(options));
  if (path_from_shell) app.after_first_paint(start_path_from_login_shell);
  app.after_first_paint(preload_sound_client);

  // Plugins, logging first. No analytics plugin exists in this build (no usage-analytics key);
  // the plugins of later features join in the order start-up names them.
  app.add_plugin(platform::plugins::make_log_plugin([] { return setup_logging(log_dir()); }));
  app.add_plugin(platform::plugins::make_macos_permissions_plugin());
  app.add_plugin(platform::plugins::make_clipboard_plugin());
  app.add_plugin(platform::plugins::make_dialog_plugin(
      dialog_replies(automation), [&app](const std::filesystem::path& folder) { app.folder_picked_by_user(folder); }));
  app.add_plugin(platform::plugins::make_fs_plugin(app_directories()));
  auto resources = std::make_shared<platform::plugins::ResourceTable>();  // objects the pages hold by id
  app.add_plugin(platform::plugins::make_global_shortcut_plugin());
  app.add_plugin(platform::plugins::make_http_plugin(resources, runtime.blocking()));
  app.add_plugin(platform::plugins::make_notification_plugin());
  app.add_plugin(platform::plugins::make_os_plugin());
  app.add_plugin(platform::plugins::make_process_plugin());
  app.add_plugin(platform::plugins::make_updater_plugin(
      {std::string(update_manifest_endpoint), std::string(update_public_key), app_identity().version}));
  app.add_plugin(platform::plugins::make_opener_plugin());
  // The credential store keeps the API keys of the device settings.
  app.add_plugin(platform::plugins::make_secrets_plugin());
  // The framework's own plugins: identity, events, windows and web views.
  app.add_plugin(platform::plugins::make_app_plugin());
  app.add_plugin(platform::plugins::make_path_plugin(app_directories()));
  app.add_plugin(platform::plugins::make_event_plugin());
  app.add_plugin(platform::plugins::make_window_plugin());
  app.add_plugin(platform::plugins::make_webview_plugin());
  app.add_plugin(platform::plugins::make_resources_plugin(resources));
  for (auto& plugin : platform::plugins::make_tray_plugins(resources)) app.add_plugin(std::move(plugin));

  // Managed state is registered here, before the application is built.
  app.state().manage(std::make_shared<recorder::AppData>());
  app.state().manage(std::make_shared<transcription::ModelManager>());
  // Launch at login: an XDG autostart entry that runs this program with no extra arguments.
  app.add_plugin(platform::plugins::make_autostart_plugin(
      {std::string(app_identifier), app_identity().product_name, program_path()}));

  app.set_setup([](Application& application) { return setup_app(application); });
  app.set_second_instance_handler([](Application& application, std::vector<std::string> argv, std::string cwd) {
    on_second_instance(application, argv, cwd);
  });
  app.set_command_handler(std::make_unique<CommandBridge>(build_command_table(), app));
  app.set_context(build_context_on_large_stack());

  auto built = app.build();
  if (!built) logging::fatal("error while building the application: " + built.error());
  if (*built == Application::Role::Secondary) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  static auto log = logging::get("voxquill_lib");
  for (const auto& warning : app.startup_warnings()) log->warn("{}", warning);

  // No run event needs handling: this build records no usage analytics.
  int code = app.run(nullptr);
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
  // Worker threads may still hold command tasks; the process ends here without unwinding them.
  std::_Exit(code);
}

void run(int argc, char** argv) {
  skip_unused_gl();
  std::optional<Runtime> runtime;
  try {
    runtime.emplace(Runtime::default_task_threads(), Runtime::default_blocking_threads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    std::abort();
  }
  run_main_future(*runtime, std::vector<std::string>(argv, argv + argc));
}

}  // namespace voxquill_lib::app
