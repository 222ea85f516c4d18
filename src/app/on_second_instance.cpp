#include "app/on_second_instance.h"

namespace voxquill_lib::app {

void on_second_instance(platform::desktop::App& app, const std::vector<std::string>&, const std::string&) {
  // Nothing happens when "main" was closed; a failed focus request is ignored.
  app.focus_window("main");
}

}  // namespace voxquill_lib::app
