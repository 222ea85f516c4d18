#pragma once
// "app": the application's identity for the pages (name, version, identifier, ...).
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_app_plugin();

}  // namespace platform::plugins
