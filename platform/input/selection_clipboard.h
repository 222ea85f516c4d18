#pragma once
// The X CLIPBOARD selection through GTK. Every GTK call runs on the application's main thread
// (App::run_on_main); callbacks run there too, so callers hop back to their own executor.
// While we own the selection the main loop serves it to other clients, which is why nothing may
// block that loop while a paste is in progress.
#include "platform/input/clipboard.h"

namespace platform::desktop {
class App;
}

namespace platform::input {

class SelectionClipboard final : public Clipboard {
 public:
  explicit SelectionClipboard(platform::desktop::App& app) : app_(app) {}

  void read_text(std::move_only_function<void(ReadResult)> done) override;
  void write_text(std::string text, std::move_only_function<void(WriteResult)> done) override;
  std::uint64_t fetch_count() const override;
  void await_fetch(std::uint64_t after, std::chrono::milliseconds bound,
                   std::move_only_function<void(bool)> done) override;
  void hand_to_manager() override;

 private:
  platform::desktop::App& app_;
};

}  // namespace platform::input
