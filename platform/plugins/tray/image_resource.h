#pragma once
// An image the page named by path: the tray shows files, so only the path and its size are kept.
#include <string>

#include "platform/plugins/resources/resource_table.h"

namespace platform::plugins {

struct ImageResource final : Resource {
  std::string path;
  int width = 0, height = 0;
};

}  // namespace platform::plugins
