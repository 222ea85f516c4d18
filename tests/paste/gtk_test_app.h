#pragma once
// The application as the paste commands see it: GTK running its main loop on a thread of its
// own (the clipboard is served from there), and the runtime's pools for the command bodies.
#include <gtk/gtk.h>

#include <future>
#include <thread>

#include <asio/thread_pool.hpp>

#include "platform/desktop/app/app.h"

namespace voxquill_test {

class GtkTestApp : public platform::desktop::App {
 public:
  GtkTestApp() {
    std::promise<void> started;
    auto ready = started.get_future();
    gtk_thread_ = std::thread([&started] {
      gtk_init(nullptr, nullptr);
      started.set_value();
      gtk_main();
    });
    ready.wait();
  }
  ~GtkTestApp() override {
    run_on_main([] { gtk_main_quit(); });
    gtk_thread_.join();
    tasks_.join();
    blocking_.join();
  }

  void emit(std::string_view, const platform::desktop::Json&) override {}
  void emit_to(std::string_view, std::string_view, const platform::desktop::Json&) override {}
  void run_on_main(std::function<void()> fn) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  asio::any_io_executor task_executor() override { return tasks_.get_executor(); }
  asio::any_io_executor blocking_executor() override { return blocking_.get_executor(); }
  bool focus_window(std::string_view) override { return false; }

 private:
  std::thread gtk_thread_;
  asio::thread_pool tasks_{4};
  asio::thread_pool blocking_{4};
};

}  // namespace voxquill_test
