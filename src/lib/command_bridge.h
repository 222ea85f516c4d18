#pragma once
// Connects the pages' application commands to the dispatcher (invoke_handler): each call gets a
// Responder that answers the page's Reply exactly once.
#include <memory>

#include "desktop/application.h"
#include "lib/command_table.h"

namespace voxquill_lib {

platform::desktop::Application::InvokeHandler make_invoke_handler(std::shared_ptr<const CommandTable> table,
                                                                  platform::desktop::App& app);

}  // namespace voxquill_lib
