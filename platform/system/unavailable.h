#pragma once
// Operations a window may call but that nothing on this system needs: each answers a clear
// refusal instead of "not found".
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::system {

// How such a refusal ends: "<plugin>.<operation> is not available on this platform".
inline constexpr std::string_view unavailable_here = "not available on this platform";

inline void handle_unavailable(desktop::Plugin& plugin, std::initializer_list<std::string_view> operations) {
  for (auto operation : operations) {
    plugin.handle(std::string(operation), [name = plugin.id() + "." + std::string(operation)](
                                              const desktop::PluginCall&, desktop::Reply reply) {
      reply.reject(name + " is " + std::string(unavailable_here));
    });
  }
}

}  // namespace platform::system
