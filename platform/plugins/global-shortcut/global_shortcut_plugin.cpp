/*
 * Lets pages take desktop-wide shortcuts and sends their presses and releases as events to the
 * window that registered them. The plugin's handlers check the arguments and then work on one
 * shared registry, which ties an accelerator text to a grab id, a window and an event name. Page
 * calls look entries up by text, while key events arrive on the hotkeys' thread with just an id.
 * One mutex guards the registry against both sides.
 */
#include "platform/plugins/global-shortcut/global_shortcut_plugin.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/desktop/app/app.h"
#include "platform/desktop/app/application.h"
#include "platform/desktop/ipc/event_hub.h"
#include "platform/input/global_hotkeys.h"

namespace platform::plugins {
namespace {

using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using input::GlobalHotkeys;

// What a key event needs to reach its page: the id the grab returned, and the window and event
// name that receive the payload.
struct Registered {
  std::uint64_t grab_id;
  std::string window;
  std::string handler;
};

// The shortcuts the pages registered. Grabs are made on first use, so a session without
// shortcuts never opens the extra X connection.
class ShortcutRegistry {
 public:
  // Each text passes the duplicate check, the parser and the grab in turn, and a failure at any of
  // the three gives back what this call took before it. An empty list takes nothing and succeeds
  // once the hotkeys are open.
  std::expected<void, std::string> add(desktop::App* app, const std::vector<std::string>& shortcuts,
                                       const std::string& window, const std::string& handler) {
    std::lock_guard lock(mutex_);
    if (!hotkeys_) {
      auto opened = GlobalHotkeys::open([this](std::uint64_t id, GlobalHotkeys::State s) { fire(id, s); });
      // A failed open leaves hotkeys_ null, so the next register call tries again.
      if (!opened) return std::unexpected(opened.error());
      hotkeys_ = std::move(*opened);
    }
    // Set before the first grab, because fire dereferences it as soon as an entry matches.
    app_ = app;
    std::vector<std::pair<std::string, std::uint64_t>> taken;
    auto undo = [&] {
      for (const auto& [text, id] : taken) {
        hotkeys_->ungrab(id);
        by_text_.erase(text);
      }
    };
    for (const auto& text : shortcuts) {
      // This also catches a text repeated within one list: [a, b, a] fails at its third item, and
      // undo releases a and b.
      if (by_text_.contains(text)) {
        undo();
        return std::unexpected("'" + text + "' is already registered");
      }
      auto accelerator = input::parse_accelerator(text);
      if (!accelerator) {
        undo();
        return std::unexpected(accelerator.error());
      }
      auto id = hotkeys_->grab(*accelerator);
      if (!id) {
        undo();
        return std::unexpected("'" + text + "': " + id.error());
      }
      taken.emplace_back(text, *id);
      by_text_[text] = Registered{*id, window, handler};
    }
    return {};
  }

  void remove(const std::string& text) {
    std::lock_guard lock(mutex_);
    auto it = by_text_.find(text);
    if (it == by_text_.end()) return;
    // An entry exists only after a successful grab, so hotkeys_ is set whenever one is found.
    hotkeys_->ungrab(it->second.grab_id);
    by_text_.erase(it);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    for (const auto& [text, r] : by_text_) hotkeys_->ungrab(r.grab_id);
    by_text_.clear();
  }

  bool contains(const std::string& text) {
    std::lock_guard lock(mutex_);
    return by_text_.contains(text);
  }

 private:
  // On the hotkeys' thread.
  void fire(std::uint64_t id, GlobalHotkeys::State state) {
    // Held until the event is emitted, so once remove or clear has returned, no further event goes
    // out for those texts. A late event whose id has no entry is dropped.
    std::lock_guard lock(mutex_);
    for (const auto& [text, r] : by_text_) {
      if (r.grab_id != id) continue;
      Json payload = {
          {"shortcut", text}, {"id", id}, {"state", state == GlobalHotkeys::State::Pressed ? "Pressed" : "Released"}};
      app_->emit_to(r.window, r.handler, payload);
    }
  }

  std::mutex mutex_;
  desktop::App* app_ = nullptr;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  // Keyed by the exact text, so two spellings of one key combination count as different entries
  // here.
  std::map<std::string, Registered, std::less<>> by_text_;
};

// The `shortcuts` list of a call, or the rejection text.
std::expected<std::vector<std::string>, std::string> shortcut_list(const Json& args) {
  auto it = args.find("shortcuts");
  if (it == args.end() || !it->is_array()) return std::unexpected("missing `shortcuts` list");
  std::vector<std::string> out;
  for (const auto& s : *it) {
    if (!s.is_string()) return std::unexpected("`shortcuts` must hold accelerator texts");
    out.push_back(s.get<std::string>());
  }
  return out;
}

void register_shortcuts(ShortcutRegistry& registry, const PluginCall& call, Reply& reply) {
  auto shortcuts = shortcut_list(call.args);
  if (!shortcuts) return reply.reject(shortcuts.error());
  // The handler name is checked before the registry is called, so a bad one takes no shortcut.
  auto handler = call.args.value("handler", Json());
  if (!handler.is_string() || !desktop::EventHub::valid_name(handler.get<std::string>())) {
    return reply.reject("missing `handler`: the name of the event to deliver the shortcut's presses to");
  }
  auto added = registry.add(call.app, *shortcuts, call.window, handler.get<std::string>());
  if (!added) return reply.reject(added.error());
  reply.resolve(nullptr);
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_global_shortcut_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("global-shortcut");
  // The handlers share this one registry, and their references keep it alive after this function
  // returns.
  auto registry = std::make_shared<ShortcutRegistry>();
  plugin->handle("register",
                 [registry](const PluginCall& call, Reply reply) { register_shortcuts(*registry, call, reply); });
  plugin->handle("register_all",
                 [registry](const PluginCall& call, Reply reply) { register_shortcuts(*registry, call, reply); });
  plugin->handle("unregister", [registry](const PluginCall& call, Reply reply) {
    // The list is checked as a whole first, so one wrong item leaves every shortcut registered.
    auto shortcuts = shortcut_list(call.args);
    if (!shortcuts) return reply.reject(shortcuts.error());
    for (const auto& s : *shortcuts) registry->remove(s);
    reply.resolve(nullptr);
  });
  plugin->handle("unregister_all", [registry](const PluginCall&, Reply reply) {
    registry->clear();
    reply.resolve(nullptr);
  });
  plugin->handle("is_registered", [registry](const PluginCall& call, Reply reply) {
    auto shortcut = call.args.value("shortcut", Json());
    if (!shortcut.is_string()) return reply.reject("missing `shortcut`");
    reply.resolve(registry->contains(shortcut.get<std::string>()));
  });
  return plugin;
}

}  // namespace platform::plugins
