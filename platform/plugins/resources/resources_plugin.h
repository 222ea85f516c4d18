#pragma once
// "resources": the page lets go of a native object it holds by resource id.
//   close {rid} → null; an error when the calling window holds no such resource
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/plugins/resources/resource_table.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> resources);

// The `rid` argument of a call, or the rejection text.
std::expected<ResourceTable::Rid, std::string> rid_argument(const desktop::Json& args, const char* name = "rid");

}  // namespace platform::plugins
