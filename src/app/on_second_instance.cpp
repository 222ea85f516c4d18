#include "app/on_second_instance.h"

namespace voxquill_lib::app {

void on_second_instance(platform::desktop::App& app, const std::vector<std::string>&, const std::string&) {
  // Closing "main" only hides it (the program lives on in the tray), so a second launch is how
  // the user brings it back: it is shown, then focused. A failed request is ignored.
  app.show_window("main");
  app.focus_window("main");
}

}  // namespace voxquill_lib::app
