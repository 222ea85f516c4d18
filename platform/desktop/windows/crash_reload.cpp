/*
 * Reloads a web view's page when its web process ends unexpectedly, with a limit on how often.
 * Each registration allocates a CrashWatch that travels as the signal's user data, carries the
 * last reload time from one termination to the next, and is freed when the handler goes.
 */
#include "platform/desktop/windows/crash_reload.h"

#include "logging/log.h"

namespace platform::desktop {

namespace {

auto& logger() {
  static auto log = logging::get("platform::desktop::crash_reload");
  return log;
}

struct CrashWatch {
  std::string label;
  gint64 min_interval_us;
  // Zero stands for no reload so far, which lets the first crash through whatever the interval.
  gint64 last_reload_us = 0;
};

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<CrashWatch*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    logger()->info("The web process of window {} was ended on request", watch->label);
    return;
  }
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit";
  const gint64 now = g_get_monotonic_time();
  // With a 10 second interval, a crash 4 seconds after a reload is only logged and one after 12
  // seconds reloads. A skipped reload leaves the time unchanged.
  if (watch->last_reload_us != 0 && now - watch->last_reload_us < watch->min_interval_us) {
    logger()->error("The web process of window {} {} again right after a reload; the page is left as it is",
                    watch->label, why);
    return;
  }
  logger()->error("The web process of window {} {}; loading its page again", watch->label, why);
  watch->last_reload_us = now;
  webkit_web_view_reload(view);
}

}  // namespace

void reload_when_web_process_dies(WebKitWebView* view, std::string label, std::chrono::seconds min_interval) {
  auto* watch = new CrashWatch{std::move(label), static_cast<gint64>(min_interval.count()) * G_USEC_PER_SEC};
  g_signal_connect_data(
      view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watch,
      +[](gpointer data, GClosure*) { delete static_cast<CrashWatch*>(data); }, GConnectFlags{});
}

}  // namespace platform::desktop
