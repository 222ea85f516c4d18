#include "platform/desktop/windows/first_paint.h"

#include <string_view>

namespace platform::desktop {

namespace {

// Resolves a frame after the page first has text, or after `cap` milliseconds whatever it shows.
// Mutations are checked at most once a frame, since reading innerText lays the page out.
constexpr std::string_view first_text_script = R"js(
return new Promise((resolve) => {
  const painted = () => document.body !== null && document.body.innerText.trim() !== '';
  let observer = null;
  const done = (shown) => {
    if (observer) observer.disconnect();
    clearTimeout(timer);
    resolve(shown);
  };
  // A frame after the one that first drew the text; the cap needs no frame (a page with nothing
  // to draw may get none for seconds).
  const afterNextFrame = () => requestAnimationFrame(() => done(true));
  const timer = setTimeout(() => done(false), cap);
  if (painted()) return afterNextFrame();
  let pending = false;
  observer = new MutationObserver(() => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      if (!painted()) return;
      observer.disconnect();
      afterNextFrame();
    });
  });
  observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
});
)js";

struct Wait {
  std::chrono::milliseconds cap;
  std::function<void()> then;
  bool asked = false;  // past the load: the script's answer owns this
};

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);
  auto then = std::move(wait->then);
  delete wait;
  then();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);

// Past the load's own signals: the wait no longer ends with its handlers.
Wait* take(WebKitWebView* view, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  wait->asked = true;
  g_signal_handlers_disconnect_by_data(view, data);
  return wait;
}

// No page of ours will draw; the error page WebKit shows instead answers scripts only many
// seconds later.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* wait = take(view, data);
  auto then = std::move(wait->then);
  delete wait;
  then();
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* wait = take(view, data);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "cap", "d", static_cast<double>(wait->cap.count()));
  webkit_web_view_call_async_javascript_function(
      view, first_text_script.data(), static_cast<gssize>(first_text_script.size()), g_variant_dict_end(&arguments),
      nullptr, nullptr, nullptr, on_answer, wait);
}

}  // namespace

void when_first_painted(WebKitWebView* view, std::chrono::milliseconds cap, std::function<void()> then) {
  auto* wait = new Wait{cap, std::move(then)};
  // A view that goes before its load ends takes the handlers with it, and this frees the wait.
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(on_load_changed), wait,
      [](gpointer data, GClosure*) {
        auto* wait = static_cast<Wait*>(data);
        if (!wait->asked) delete wait;
      },
      GConnectFlags(0));
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), wait);
}

}  // namespace platform::desktop
