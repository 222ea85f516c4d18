#pragma once
// App: the interface through which the rest of the program reaches the desktop (application.h implements it).
//
// The application handle that command bodies and native services use to reach the desktop:
// events to the pages, the main (GTK) thread, the runtime's executors and the managed state.
// The real one is the GTK/WebKitGTK application (application.h); tests use a fake.
// Every method may be called from any thread.
#include <functional>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "platform/desktop/app/state_registry.h"

namespace platform::desktop {

using Json = nlohmann::ordered_json;

class App {
 public:
  virtual ~App() = default;

  // Delivers `event` with `payload` to every window's listeners.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Delivers `event` with `payload` to the listeners of the window `label` only.
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Queues `fn` to run on the main thread (every GTK call belongs there). Never waits.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // The runtime's executors: short tasks, and a larger pool for bodies that block (recorder,
  // transcription, file work) so they never starve one another.
  virtual asio::any_io_executor task_executor() = 0;
  virtual asio::any_io_executor blocking_executor() = 0;

  // Window operations by label; false when the window does not exist or the request failed.
  virtual bool focus_window(std::string_view label) = 0;
  // Maps a hidden (closed to the tray) window again; false when the window does not exist.
  virtual bool show_window(std::string_view label) { return false; }
  // Keep-above and "visible on all workspaces" (stick); false when the window does not exist.
  virtual bool set_always_on_top(std::string_view label, bool on) { return false; }
  virtual bool set_visible_on_all_workspaces(std::string_view label, bool on) { return false; }
  // The visual-effect material behind a transparent window. X11 has no such material, so the
  // GTK application accepts the request and changes nothing.
  virtual bool set_effect_material(std::string_view label, int material) { return false; }

  StateRegistry& state() { return state_; }

 private:
  StateRegistry state_;
};

}  // namespace platform::desktop
