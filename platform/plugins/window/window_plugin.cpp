/*
 * Maps named operations onto GTK calls for one window. on_window supplies the common part: it
 * resolves the label on each call, reports an unknown window and runs the operation. Operations
 * with arguments of their own decode these first, then build an on_window handler around the
 * decoded values and call it at once, so a bad argument is reported before a missing window. GTK
 * measures in logical pixels; the size and position queries multiply by the scale factor, while
 * set_size takes logical pixels as they are.
 */
#include "platform/plugins/window/window_plugin.h"

#include <functional>

#include "logging/try.h"
#include "platform/desktop/app/application.h"
#include "platform/desktop/windows/web_window.h"

namespace platform::plugins {

using desktop::CommandArgs;
using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;
using desktop::ReplyValue;
using desktop::WebWindow;

namespace {

using WindowOp = std::function<Json(WebWindow&, const Json& args)>;

// Runs `op` on the window the call names (or the caller's own).
desktop::ReturningPluginHandler on_window(WindowOp op) {
  // The operation is moved into the handler, which outlives this call. The window is looked up
  // anew each time and no pointer is kept, since windows can go away between calls.
  return [op = std::move(op)](const PluginCall& call) -> ReplyValue {
    auto label = TRY(CommandArgs(call.operation, call.args).optional_string("label")).value_or(call.window);
    WebWindow* window = call.app->window(label);
    if (!window) return std::unexpected(Json("window not found: " + label));
    return op(*window, call.args);
  };
}

// GTK gives a whole number here, so all physical values are integer multiples of logical ones.
int scale(WebWindow& w) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()));
}

bool has_state(WebWindow& w, GdkWindowState state) {
  // The GDK window exists only once the widget is realized; before that, each state reads as
  // false.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  return gdk_window && (gdk_window_get_state(gdk_window) & state);
}

// Converts logical to physical pixels: 800 x 600 at factor 2 gives 1600 x 1200.
Json size_json(int width, int height, int factor) {
  return Json{{"width", width * factor}, {"height", height * factor}};
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_window_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("window");
  // A window takes the focus when shown, as its configuration says, unless the caller asks with
  // focus: false (the user is typing into another application and must stay there).
  plugin->handle("show", [](const PluginCall& call) -> ReplyValue {
    auto focus = TRY(CommandArgs(call.operation, call.args).optional_boolean("focus")).value_or(true);
    // The flag is captured by value, and the trailing (call) runs the new handler straight away.
    return on_window([focus](WebWindow& w, const Json&) {
      if (focus) {
        w.show();
      } else {
        w.show_without_focus();
      }
      return Json();
    })(call);
  });
  plugin->handle("hide", on_window([](WebWindow& w, const Json&) {
                   w.hide();
                   return Json();
                 }));
  plugin->handle("close", on_window([](WebWindow& w, const Json&) {
                   // Asks for the close as the title bar button does, so a delete-event handler
                   // may still refuse it or hide the window instead.
                   gtk_window_close(w.gtk_window());
                   return Json();
                 }));
  plugin->handle("set_focus", on_window([](WebWindow& w, const Json&) {
                   w.focus();
                   return Json();
                 }));
  // The size comes as {width, height} or as {value: {width, height}}.
  plugin->handle("set_size", [](const PluginCall& call) -> ReplyValue {
    CommandArgs args(call.operation, call.args);
    auto value = TRY(args.optional_object("value"));
    // A reference to either the nested object or the whole arguments; both live until the handler
    // returns.
    const Json& fields = value ? *value : call.args;
    CommandArgs size(call.operation, fields);
    auto width = TRY(size.number("width"));
    auto height = TRY(size.number("height"));
    // Tested before the casts below, which drop the fraction: 0.5 is refused and 800.9 becomes
    // 800.
    if (width < 1 || height < 1) return std::unexpected(Json("set_size needs a positive width and height"));
    return on_window([width, height](WebWindow& window, const Json&) {
      // Logical pixels, unlike the answer of inner_size: at factor 2, a size read there has to be
      // halved before it is passed back here.
      window.set_size(static_cast<int>(width), static_cast<int>(height));
      return Json();
    })(call);
  });
  plugin->handle("set_always_on_top", [](const PluginCall& call) -> ReplyValue {
    auto on = TRY(CommandArgs(call.operation, call.args).boolean("value"));
    return on_window([on](WebWindow& w, const Json&) {
      w.set_keep_above(on);
      return Json();
    })(call);
  });
  plugin->handle("internal_toggle_maximize", on_window([](WebWindow& w, const Json&) {
                   // Maximizing is a request to the window manager and the state is what it last
                   // reported, so a query right after this call may still show the old state.
                   if (has_state(w, GDK_WINDOW_STATE_MAXIMIZED)) {
                     gtk_window_unmaximize(w.gtk_window());
                   } else {
                     gtk_window_maximize(w.gtk_window());
                   }
                   return Json();
                 }));

  plugin->handle("is_visible", on_window([](WebWindow& w, const Json&) { return Json(w.visible()); }));
  // GTK's gboolean is an int; without the cast the page would receive 1 or 0 instead of true or
  // false. The queries below cast for the same reason.
  plugin->handle("is_focused", on_window([](WebWindow& w, const Json&) {
                   return Json(static_cast<bool>(gtk_window_is_active(w.gtk_window())));
                 }));
  plugin->handle("is_always_on_top", on_window([](WebWindow& w, const Json&) { return Json(w.keep_above()); }));
  plugin->handle("is_decorated", on_window([](WebWindow& w, const Json&) {
                   return Json(static_cast<bool>(gtk_window_get_decorated(w.gtk_window())));
                 }));
  plugin->handle("is_resizable", on_window([](WebWindow& w, const Json&) {
                   return Json(static_cast<bool>(gtk_window_get_resizable(w.gtk_window())));
                 }));
  plugin->handle("is_closable", on_window([](WebWindow& w, const Json&) {
                   return Json(static_cast<bool>(gtk_window_get_deletable(w.gtk_window())));
                 }));
  // Answered from the resizable flag, so this and is_resizable agree.
  plugin->handle("is_maximizable", on_window([](WebWindow& w, const Json&) {
                   return Json(static_cast<bool>(gtk_window_get_resizable(w.gtk_window())));
                 }));
  // A constant answer, though on_window still makes an unknown label an error.
  plugin->handle("is_minimizable", on_window([](WebWindow&, const Json&) { return Json(true); }));
  plugin->handle("is_enabled", on_window([](WebWindow& w, const Json&) {
                   return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window()))));
                 }));
  plugin->handle("is_maximized",
                 on_window([](WebWindow& w, const Json&) { return Json(has_state(w, GDK_WINDOW_STATE_MAXIMIZED)); }));
  plugin->handle("is_minimized",
                 on_window([](WebWindow& w, const Json&) { return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); }));
  plugin->handle("is_fullscreen",
                 on_window([](WebWindow& w, const Json&) { return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }));
  plugin->handle("title", on_window([](WebWindow& w, const Json&) {
                   // GTK returns null for a window that was never given a title, and a JSON string
                   // cannot be built from null.
                   const char* title = gtk_window_get_title(w.gtk_window());
                   return Json(title ? title : "");
                 }));
  plugin->handle("scale_factor", on_window([](WebWindow& w, const Json&) { return Json(scale(w)); }));
  plugin->handle("theme", on_window([](WebWindow& w, const Json&) {
                   // g_object_get writes a whole gboolean through the pointer, so the variable
                   // must have that type and not bool; the final nullptr ends the property list.
                   gboolean dark = FALSE;
                   g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
                   return Json(dark ? "dark" : "light");
                 }));
  // Measures the web view and not the window, so decorations do not count.
  plugin->handle("inner_size", on_window([](WebWindow& w, const Json&) {
                   GtkAllocation a;
                   gtk_widget_get_allocation(GTK_WIDGET(w.view()), &a);
                   return size_json(a.width, a.height, scale(w));
                 }));
  plugin->handle("outer_size", on_window([](WebWindow& w, const Json&) {
                   int width = 0, height = 0;
                   // The fallback for a window that is not realized yet; otherwise the frame
                   // extents below replace it, and these include the window manager's frame.
                   gtk_window_get_size(w.gtk_window(), &width, &height);
                   if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()))) {
                     GdkRectangle frame;
                     gdk_window_get_frame_extents(gdk_window, &frame);
                     width = frame.width;
                     height = frame.height;
                   }
                   return size_json(width, height, scale(w));
                 }));
  // Builds both position handlers: the outer one reports the frame's corner, the inner one the
  // origin of the GDK window. An unrealized window answers {0, 0}.
  const auto position = [](bool outer) {
    return on_window([outer](WebWindow& w, const Json&) {
      int x = 0, y = 0;
      if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()))) {
        if (outer) {
          GdkRectangle frame;
          gdk_window_get_frame_extents(gdk_window, &frame);
          x = frame.x;
          y = frame.y;
        } else {
          gdk_window_get_origin(gdk_window, &x, &y);
        }
      }
      return Json{{"x", x * scale(w)}, {"y", y * scale(w)}};
    });
  };
  plugin->handle("inner_position", position(false));
  plugin->handle("outer_position", position(true));
  // Concerns no single window, so it bypasses on_window and resolves the reply itself.
  plugin->handle("get_all_windows",
                 [](const PluginCall& call, Reply reply) { reply.resolve(call.app->window_labels()); });
  return plugin;
}

}  // namespace platform::plugins
