/*
 * Watches one key and tells the app when it goes down or up. A start request opens the listener on
 * the caller's thread, so set-up errors come back as the result, then hands it to a detached
 * thread that feeds transitions to the callback. An atomic flag joins the two sides: it is claimed
 * before opening and cleared when opening fails or the thread's loop ends.
 */
#include "fn_key_listener/fn_key_listener.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "logging/log.h"

#include "logging/fatal.h"
#include "platform/desktop/app/app.h"
#include "platform/input/keyboard.h"
#include "platform/input/raw_key_listener.h"

namespace voxquill_lib::fn_key_listener {

using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::RunMode;

namespace {

using platform::input::RawKeyListener;

// Set from the moment a listener is being started until its set-up fails or its thread ends.
std::atomic<bool> FN_KEY_LISTENER_RUNNING{false};

std::shared_ptr<spdlog::logger> logger() {
  static auto log = logging::get("voxquill_lib::fn_key_listener");
  return log;
}

// The thread is detached and keeps a plain pointer, so the app must outlive it.
void run_fn_key_listener(platform::desktop::App* app, std::unique_ptr<RawKeyListener> listener) {
  // A fresh context per thread: a restarted listener starts from "released".
  FnKeyTapContext context{app, false};
  auto ended = listener->run([&context](bool pressed) { fn_key_tap_callback(context, pressed); });
  if (!ended) logger()->error("[FnKeyListener] Key listener stopped: {}", ended.error());
  // Destroyed before the flag clears, so a new start cannot open a second listener while this one
  // still exists.
  listener.reset();
  FN_KEY_LISTENER_RUNNING.store(false);
}

}  // namespace

bool fn_key_listener_running() {
  return FN_KEY_LISTENER_RUNNING.load();
}

void fn_key_tap_callback(FnKeyTapContext& context, bool pressed) {
  // Repeats are dropped: pressed, pressed, released emits one down and one up, and a release seen
  // first emits nothing.
  if (pressed == context.fn_down) return;
  context.fn_down = pressed;
  if (pressed) {
    logger()->info("[FnKeyListener] Standalone Fn key pressed down");
    context.app->emit("fn-key-down", nullptr);
  } else {
    logger()->info("[FnKeyListener] Standalone Fn key released");
    context.app->emit("fn-key-up", nullptr);
  }
}

std::expected<void, std::string> start_fn_key_listener(platform::desktop::App& app) {
  if (FN_KEY_LISTENER_RUNNING.load()) {
    logger()->info("[FnKeyListener] Listener is already running.");
    return {};
  }
  // Two callers can both pass the check above; the exchange lets just one of them see false and go
  // on.
  if (FN_KEY_LISTENER_RUNNING.exchange(true)) {
    logger()->info("[FnKeyListener] Listener is already running.");
    return {};
  }

  auto listener = RawKeyListener::open(platform::input::keysym::kXF86WakeUp);
  if (!listener) {
    // Gives the claim back; otherwise later starts would report success with no listener behind
    // them.
    FN_KEY_LISTENER_RUNNING.store(false);
    const auto& error = listener.error();
    if (error.kind == RawKeyListener::ErrorKind::NoDisplay || error.kind == RawKeyListener::ErrorKind::NoXInput) {
      logger()->warn("[FnKeyListener] Accessibility permissions not granted. CGEventTapCreate will return NULL.");
      logger()->debug("[FnKeyListener] {}", error.message);
      return std::unexpected(std::string("Missing Accessibility permissions"));
    }
    logger()->error("[FnKeyListener] Failed to create CGEventTap. Ensure Accessibility permissions are active.");
    return std::unexpected("Failed to create the Fn key listener: " + error.message);
  }

  try {
    std::thread(run_fn_key_listener, &app, std::move(*listener)).detach();
  } catch (const std::system_error&) {
    logging::fatal("failed to spawn thread");
  }
  logger()->info("[FnKeyListener] Background global Fn key event tap initialized successfully.");
  return {};
}

void register_fn_key_commands(CommandTable& table) {
  // An already running listener also answers true, so pages may call this repeatedly.
  table.add("initialize_fn_key_listener", RunMode::Task, [](const CommandCall& call) -> CommandReply {
    auto started = start_fn_key_listener(*call.app);
    if (!started) return std::unexpected(Json(started.error()));
    return Json(true);
  });
}

}  // namespace voxquill_lib::fn_key_listener
