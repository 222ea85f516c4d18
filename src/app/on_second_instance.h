#pragma once
// A second launch of the program: the running instance shows "main" again (closing it only hides
// it) and gives it the keyboard focus. The second launch's arguments and folder are not used.
#include <string>
#include <vector>

#include "platform/desktop/app/app.h"

namespace voxquill_lib::app {

void on_second_instance(platform::desktop::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace voxquill_lib::app
