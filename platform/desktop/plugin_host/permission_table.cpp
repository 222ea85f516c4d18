/*
 * Holds grants as plugin and operation pairs in one set per window label: allow fills the sets,
 * allowed looks a call up in them, and nothing here takes a grant back.
 */
#include "platform/desktop/plugin_host/permission_table.h"

#include <fmt/format.h>

#include "logging/clip.h"

namespace platform::desktop {

void PermissionTable::allow(std::initializer_list<std::string_view> labels, std::string_view plugin,
                            std::initializer_list<std::string_view> operations) {
  for (auto label : labels) {
    auto& granted = grants_[std::string(label)];
    for (auto operation : operations) granted.emplace(std::string(plugin), std::string(operation));
  }
}

bool PermissionTable::allowed(std::string_view label, std::string_view plugin, std::string_view operation) const {
  auto it = grants_.find(label);
  if (it == grants_.end()) return false;
  // Both names must match exactly, with no wildcards, and the lookup needs owned strings because
  // the set's keys are string pairs.
  return it->second.contains(std::pair<std::string, std::string>(plugin, operation));
}

std::string PermissionTable::refusal(std::string_view label, std::string_view plugin, std::string_view operation) {
  return fmt::format("{}.{} not allowed on window \"{}\"", logging::clip(plugin), logging::clip(operation),
                     logging::clip(label));
}

}  // namespace platform::desktop
