#include "platform/desktop/app/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/fatal.h"
#include "logging/log.h"
#include "logging/try.h"
#include "platform/desktop/app/single_instance.h"
#include "platform/desktop/ipc/jsc_json.h"
#include "platform/desktop/ipc/page_bridge.h"
#include "platform/desktop/ipc/router.h"
#include "platform/desktop/ipc/wire_codec.h"
#include "platform/desktop/schemes/app_scheme.h"
#include "platform/desktop/schemes/local_file_scheme.h"
#include "platform/desktop/schemes/local_file_scope.h"
#include "platform/desktop/schemes/upload_scheme.h"
#include "platform/desktop/schemes/upload_store.h"
#include "platform/desktop/windows/first_paint.h"
#include "platform/desktop/windows/web_window.h"
#include "platform/input/clipboard_hand_off.h"
#include "platform/plugins/asset-scope/asset_scope_plugin.h"

namespace platform::desktop {

namespace {

// How long quitting waits for a clipboard manager to save what we leave on the clipboard.
constexpr std::chrono::milliseconds kExitClipboardBound{500};

// The size at which the web process starts giving its caches back (see create_web_context).
constexpr guint kWebProcessMemoryLimitMb = 320;

// The latest that work held for the first paint waits, counted from the start (after_first_paint).
constexpr std::chrono::seconds kFirstPaintBound{10};

auto& logger() {
  static auto log = logging::get("platform::desktop::application");
  return log;
}

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

}  // namespace

struct Application::Impl {
  explicit Impl(Application& app) : self(&app), router(context.permissions, &app), bridge(router, app) {
    router.set_upload_store(&uploads);
  }

  Application* self;
  ApplicationOptions options;
  AppContext context;
  UploadStore uploads;
  Router router;
  PageBridge bridge;
  SetupFn setup;
  SecondInstanceFn second_instance;
  RunEventFn on_run_event;
  EventHub events;
  SingleInstance instance;
  std::unique_ptr<LocalFileScope> files;

  GtkApplication* gapp = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;  // main thread
  mutable std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;  // readable from any thread
  bool ready = false;
  int exit_code = 0;
  // Windows that start hidden load their pages once the first shown window's page has painted:
  // they share its web process, whose one thread would otherwise run their scripts before the
  // shown page's. Nothing can ask them for anything earlier, since the shown page registers the
  // triggers only once it runs.
  std::string first_shown;
  std::vector<std::string> waiting;
  // Work held back until the first shown window has painted (after_first_paint).
  bool first_paint_done = false;
  std::vector<std::function<void()>> after_paint;
  guint first_paint_bound = 0;  // the source that ends the wait at the latest

  ~Impl() {
    if (first_paint_bound != 0) g_source_remove(first_paint_bound);
  }

  bool has_window(std::string_view label) const {
    std::lock_guard lock(labels_mutex);
    return labels.contains(label);
  }

  // The first process starts; a later one (on the bus) only passes its command line on.
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!g_application_command_line_get_is_remote(command_line)) {
      impl->start();
      return 0;
    }
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    if (impl->second_instance) impl->second_instance(*impl->self, std::move(args), cwd ? cwd : "");
    return 0;
  }

  void start() {
    if (ready) return;
    ready = true;
    create_web_context();
    for (const auto& config : context.windows) {
      const bool later = !first_shown.empty() && !config.visible;
      if (auto created = create_window(config, later ? WebWindow::Load::Later : WebWindow::Load::Now); !created) {
        logging::fatal("Failed to setup app: " + created.error());
      }
      if (later) waiting.push_back(config.label);
      if (first_shown.empty() && config.visible) first_shown = config.label;
    }
    // A page that shows nothing for seconds (a stalled script) must not keep the others unloaded.
    if (!first_shown.empty()) {
      when_first_painted(windows.at(first_shown)->view(), std::chrono::seconds(5), [this] { first_painted(); });
      // Past the page's own cap: a load that neither finishes nor fails holds nothing back either.
      first_paint_bound = g_timeout_add_seconds_full(
          G_PRIORITY_DEFAULT, kFirstPaintBound.count(),
          [](gpointer data) -> gboolean {
            auto* impl = static_cast<Impl*>(data);
            impl->first_paint_bound = 0;
            impl->first_painted();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    } else {
      first_painted();
    }
    if (setup) {
      if (auto done = setup(*self); !done) logging::fatal("Failed to setup app: " + done.error());
    }
    if (on_run_event) on_run_event(*self, RunEvent::Ready);
  }

  void create_web_context() {
    std::unique_ptr<WebKitWebsiteDataManager, GObjectUnref> data(
        webkit_website_data_manager_new("base-data-directory", options.web_data_dir.c_str(), "base-cache-directory",
                                        options.web_cache_dir.c_str(), nullptr));
    // The web process frees its caches (layer backing stores, decoded glyphs and images, the
    // memory cache) only under memory pressure, which by default starts at a third of 3 GB. Each
    // dictation's notices leave 2-3 MB of such caches behind, so the process grew from 216 to
    // 737 MiB resident over 200 dictations. Idle, it holds about 75 MiB of its own memory (215 MiB
    // resident with the shared libraries); with a 320 MB limit it starts freeing at about 105 MB
    // and more firmly at 160 MB, and the same process read 214, 354, 293 and 333 MiB after 0, 50,
    // 100 and 200 dictations (the size is checked every 30 s, the default). No kill threshold:
    // the process is never ended for its size.
    std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> pressure(
        webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
    webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessMemoryLimitMb);
    web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                  "memory-pressure-settings", pressure.get(), nullptr));
    // Without a memory cache every module the page preloads is fetched and decompressed again
    // when it is imported (149 requests for 69 files at start); this model keeps them, at no
    // measurable cost in memory at idle.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    if (!options.web_extensions_dir.empty()) {
      webkit_web_context_set_web_extensions_directory(web_context, options.web_extensions_dir.c_str());
    }
    register_app_scheme(web_context, context.assets);
    register_local_file_scheme(web_context, *files);
    register_upload_scheme(web_context, uploads);
    if (options.automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->context.identity.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
    logger()->info("Automation session started");
  }

  // A session drives the main window; the others are reachable as further window handles.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (auto it = impl->windows.find("main"); it != impl->windows.end()) return it->second->view();
    return impl->windows.empty() ? nullptr : impl->windows.begin()->second->view();
  }

  std::expected<void, std::string> create_window(const WindowConfig& config, WebWindow::Load load) {
    if (!web_context) return std::unexpected("the application is not running yet");
    if (config.label.empty()) return std::unexpected("a window needs a label");
    if (windows.contains(config.label))
      return std::unexpected(fmt::format("a window labelled {} already exists", config.label));
    track(WebWindow::create(config, gapp, web_context, bridge, options.automation, process_peer(), load));
    return {};
  }

  void load_waiting() {
    for (const auto& label : std::exchange(waiting, {})) {
      if (auto it = windows.find(label); it != windows.end()) it->second->load();
    }
  }

  void first_painted() {
    load_waiting();
    if (first_paint_done) return;
    first_paint_done = true;
    if (first_paint_bound != 0) {
      g_source_remove(first_paint_bound);
      first_paint_bound = 0;
    }
    for (auto& task : std::exchange(after_paint, {})) task();
  }

  // Each web process costs about 100 MB at idle; the app's windows all run the same trusted
  // interface, so later windows join the main window's process (or the first window's).
  WebKitWebView* process_peer() const {
    if (auto it = windows.find("main"); it != windows.end()) return it->second->view();
    return windows.empty() ? nullptr : windows.begin()->second->view();
  }

  // --- windows by label ------------------------------------------------------------------------

  struct Binding {
    Impl* impl;
    std::string label;
  };

  void track(std::unique_ptr<WebWindow> window) {
    const std::string& label = window->label();
    const auto free_binding = [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); };
    g_signal_connect_data(window->view(), "load-changed", G_CALLBACK(on_load_changed), new Binding{this, label},
                          free_binding, GConnectFlags(0));
    g_signal_connect_data(window->gtk_window(), "destroy", G_CALLBACK(on_window_destroyed), new Binding{this, label},
                          free_binding, GConnectFlags(0));
    {
      std::lock_guard lock(labels_mutex);
      labels.insert(label);
    }
    windows.emplace(label, std::move(window));
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document starts with no listeners; the old page's ones would never be called.
    if (event == WEBKIT_LOAD_STARTED) {
      auto* binding = static_cast<Binding*>(data);
      binding->impl->events.forget(binding->label);
    }
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    Impl* impl = binding->impl;
    impl->events.forget(binding->label);
    {
      std::lock_guard lock(impl->labels_mutex);
      impl->labels.erase(binding->label);
    }
    if (auto it = impl->windows.find(binding->label); it != impl->windows.end()) {
      auto owned = std::move(it->second);
      impl->windows.erase(it);
    }
    if (binding->label == impl->first_shown) impl->first_painted();
  }
};

Application::Application(ApplicationOptions options) : impl_(std::make_unique<Impl>(*this)) {
  impl_->options = std::move(options);
  std::optional<std::filesystem::path> record;
  if (!impl_->options.declared_folder_record.empty()) record = impl_->options.declared_folder_record;
  impl_->files = std::make_unique<LocalFileScope>(impl_->options.file_roots, std::move(record));
  add_plugin(plugins::make_asset_scope_plugin(*impl_->files));
}

Application::~Application() = default;

bool Application::add_plugin(std::unique_ptr<Plugin> plugin) {
  return impl_->router.plugins().add(std::move(plugin));
}
void Application::folder_picked_by_user(const std::filesystem::path& folder) {
  impl_->files->picked_by_user(folder);
}
void Application::set_setup(SetupFn setup) {
  impl_->setup = std::move(setup);
}
void Application::set_second_instance_handler(SecondInstanceFn handler) {
  impl_->second_instance = std::move(handler);
}
void Application::set_command_handler(std::unique_ptr<CommandHandler> commands) {
  impl_->router.set_command_handler(std::move(commands));
}
void Application::set_context(AppContext context) {
  impl_->context = std::move(context);
}
const AppContext& Application::context() const {
  return impl_->context;
}
EventHub& Application::events() {
  return impl_->events;
}
const std::vector<std::string>& Application::startup_warnings() const {
  return impl_->instance.warnings();
}

std::expected<Application::Role, std::string> Application::build() {
  auto& impl = *impl_;
  auto claim = TRY(impl.instance.claim(impl.options.identifier));
  if (!claim.primary) return Role::Secondary;

  // GtkApplication would end the process itself when the display cannot be opened.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  impl.gapp = gtk_application_new(impl.options.identifier.c_str(), claim.flags);
  g_signal_connect(impl.gapp, "command-line", G_CALLBACK(Impl::on_command_line), impl_.get());
  // GtkApplication's own shutdown hands the clipboard over too, and waits up to 10 s for a
  // manager that never answers; this runs before it, with a bound, and leaves it nothing to do.
  g_signal_connect(
      impl.gapp, "shutdown",
      G_CALLBACK(+[](GApplication*, gpointer) { input::hand_clipboard_over_at_exit(kExitClipboardBound); }), nullptr);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(impl.gapp), nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected("cannot register the application: " + message);
  }
  if (SingleInstance::hand_over_if_remote(G_APPLICATION(impl.gapp), impl.options.arguments)) return Role::Secondary;

  for (const auto& plugin : impl.router.plugins().plugins()) {
    if (auto ok = plugin->init(*this); !ok)
      return std::unexpected(fmt::format("plugin {}: {}", plugin->id(), ok.error()));
  }
  return Role::Primary;
}

int Application::run(RunEventFn on_run_event) {
  auto& impl = *impl_;
  impl.on_run_event = std::move(on_run_event);
  // The application lives until it is told to exit, not until its last window closes.
  g_application_hold(G_APPLICATION(impl.gapp));
  std::vector<char*> argv;
  for (auto& arg : impl.options.arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(impl.gapp), static_cast<int>(argv.size() - 1), argv.data());
  if (impl.on_run_event) impl.on_run_event(*this, RunEvent::Exit);
  return impl.exit_code != 0 ? impl.exit_code : status;
}

void Application::exit(int code) {
  run_on_main([this, code] {
    impl_->exit_code = code;
    if (impl_->on_run_event) impl_->on_run_event(*this, RunEvent::ExitRequested);
    g_application_quit(G_APPLICATION(impl_->gapp));
  });
}

void Application::after_first_paint(std::function<void()> task) {
  if (impl_->first_paint_done) {
    run_on_main(std::move(task));
    return;
  }
  impl_->after_paint.push_back(std::move(task));
}

void Application::run_on_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

asio::any_io_executor Application::task_executor() {
  return impl_->options.tasks;
}
asio::any_io_executor Application::blocking_executor() {
  return impl_->options.blocking;
}

void Application::emit(std::string_view event, const Json& payload) {
  run_on_main([this, event = std::string(event), text = dump_json(encode_wire(payload))] {
    for (const auto& label : impl_->events.listeners(event)) {
      if (auto* target = window(label)) PageBridge::deliver(target->view(), event, text);
    }
  });
}

void Application::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  run_on_main([this, label = std::string(label), event = std::string(event), text = dump_json(encode_wire(payload))] {
    if (!impl_->events.listens(label, event)) return;
    if (auto* target = window(label)) PageBridge::deliver(target->view(), event, text);
  });
}

bool Application::focus_window(std::string_view label) {
  if (!impl_->has_window(label)) return false;
  run_on_main([this, label = std::string(label)] {
    if (auto* target = window(label)) target->focus();
  });
  return true;
}

bool Application::show_window(std::string_view label) {
  if (!impl_->has_window(label)) return false;
  run_on_main([this, label = std::string(label)] {
    if (auto* target = window(label)) target->show();
  });
  return true;
}

bool Application::set_always_on_top(std::string_view label, bool on) {
  if (!impl_->has_window(label)) return false;
  run_on_main([this, label = std::string(label), on] {
    if (auto* target = window(label)) target->set_keep_above(on);
  });
  return true;
}

bool Application::set_visible_on_all_workspaces(std::string_view label, bool on) {
  if (!impl_->has_window(label)) return false;
  run_on_main([this, label = std::string(label), on] {
    if (auto* target = window(label)) target->set_sticky(on);
  });
  return true;
}

bool Application::set_effect_material(std::string_view label, int) {
  // X11 has no material behind a window; a compositor blurs nothing on our request. The
  // transparent window keeps its page's own background.
  return impl_->has_window(label);
}

WebWindow* Application::window(std::string_view label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<std::string> Application::window_labels() const {
  std::lock_guard lock(impl_->labels_mutex);
  return {impl_->labels.begin(), impl_->labels.end()};
}

std::expected<void, std::string> Application::create_window(const WindowConfig& config) {
  return impl_->create_window(config, WebWindow::Load::Now);
}

}  // namespace platform::desktop
