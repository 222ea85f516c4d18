#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <spdlog/spdlog.h>

#include "desktop/application.h"
#include "desktop/embedded_assets.h"
#include "lib/app_config.h"
#include "lib/app_paths.h"
#include "lib/command_bridge.h"
#include "lib/command_registry.h"
#include "lib/crash_log.h"
#include "logging/fatal.h"
#include "lib/logging_setup.h"
#include "lib/login_shell_path.h"
#include "lib/on_run_event.h"
#include "lib/on_second_instance.h"
#include "lib/setup_app.h"
#include "plugins/app/app_plugin.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "plugins/event/event_plugin.h"
#include "plugins/global-shortcut/global_shortcut_plugin.h"
#include "plugins/http/http_plugin.h"
#include "plugins/log/log_plugin.h"
#include "plugins/notification/notification_plugin.h"
#include "plugins/resources/resources_plugin.h"
#include "plugins/secrets/secrets_plugin.h"
#include "plugins/tray/tray_plugins.h"
#include "plugins/webview/webview_plugin.h"
#include "plugins/window/window_plugin.h"
#include "recorder/commands.h"
#include "transcription/model_manager.h"
#include "logging/log.h"

namespace voxquill_lib {

namespace {

using platform::desktop::AppContext;
using platform::desktop::Application;
using platform::desktop::Json;
using platform::desktop::Reply;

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
  if (created != 0) voxquill::fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

void run_main_future(Runtime& runtime, std::vector<std::string> args) {
  install_crash_log_hook();
  fix_path_from_login_shell();

  bool automation = false;
  for (const auto& arg : args) automation = automation || arg == "--automation";

  platform::desktop::ApplicationOptions options;
  options.identifier = std::string(app_identifier);
  options.web_data_dir = data_dir() / "webview";
  options.web_cache_dir = cache_dir() / "webview";
  options.automation = automation;
  options.arguments = std::move(args);
  options.tasks = runtime.tasks();
  options.blocking = runtime.blocking();
  options.fatal = [](const std::string& message) { voxquill::fatal(message); };
  Application app(std::move(options));

  // Plugins, logging first. No analytics plugin exists in this build (no usage-analytics key);
  // the plugins of later features join in the order start-up names them.
  app.add_plugin(platform::plugins::make_log_plugin([] { return setup_logging(log_dir()); }));
  app.add_plugin(platform::plugins::make_clipboard_plugin());
  auto resources = std::make_shared<platform::plugins::ResourceTable>();  // objects the pages hold by id
  app.add_plugin(platform::plugins::make_global_shortcut_plugin());
  app.add_plugin(platform::plugins::make_http_plugin(resources, runtime.blocking()));
  app.add_plugin(platform::plugins::make_notification_plugin());
  // The credential store keeps the API keys of the device settings.
  app.add_plugin(platform::plugins::make_secrets_plugin());
  // The framework's own plugins: identity, events, windows and web views.
  app.add_plugin(platform::plugins::make_app_plugin());
  app.add_plugin(platform::plugins::make_event_plugin());
  app.add_plugin(platform::plugins::make_window_plugin());
  app.add_plugin(platform::plugins::make_webview_plugin());
  app.add_plugin(platform::plugins::make_resources_plugin(resources));
  for (auto& plugin : platform::plugins::make_tray_plugins(resources)) app.add_plugin(std::move(plugin));

  // Managed state is registered here, before the application is built.
  app.state().manage(std::make_shared<recorder::AppData>());
  app.state().manage(std::make_shared<transcription::ModelManager>());

  app.set_setup([](Application& application) { return setup_app(application); });
  app.set_second_instance_handler([](Application& application, std::vector<std::string> argv, std::string cwd) {
    on_second_instance(application, argv, cwd);
  });
  app.set_invoke_handler(make_invoke_handler(std::make_shared<const CommandTable>(build_command_table()), app));
  app.set_context(build_context_on_large_stack());

  auto built = app.build();
  if (!built) voxquill::fatal("error while building the application: " + built.error());
  if (*built == Application::Role::Secondary) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  static auto log = voxquill::log::get("voxquill_lib");
  for (const auto& warning : app.startup_warnings()) log->warn("{}", warning);

  int code = app.run([](Application& application, platform::desktop::RunEvent event) { on_run_event(application, event); });
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::fflush(nullptr);
  // Worker threads may still hold command tasks; the process ends here without unwinding them.
  std::_Exit(code);
}

void run(int argc, char** argv) {
  std::optional<Runtime> runtime;
  try {
    runtime.emplace(Runtime::default_task_threads(), Runtime::default_blocking_threads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    std::abort();
  }
  run_main_future(*runtime, std::vector<std::string>(argv, argv + argc));
}

}  // namespace voxquill_lib
