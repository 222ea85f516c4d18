#pragma once
// Which plugin operations each window may call, by window label. Everything not granted is
// refused, including every operation of a window label the table does not know. The
// application's own commands are not plugin operations and are not checked here: every window
// may call them.
//
//   PermissionTable table;
//   table.allow({"main", "transform-clipboard"}, "clipboard-manager", {"read_text", "write_text"});
//   table.allowed("overlay", "clipboard-manager", "read_text");   // false
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace platform::desktop {

class PermissionTable {
 public:
  void allow(std::initializer_list<std::string_view> labels, std::string_view plugin,
             std::initializer_list<std::string_view> operations);

  bool allowed(std::string_view label, std::string_view plugin, std::string_view operation) const;

  // The message a refused call is rejected with.
  static std::string refusal(std::string_view label, std::string_view plugin, std::string_view operation);

 private:
  // label → {plugin, operation}
  std::map<std::string, std::set<std::pair<std::string, std::string>, std::less<>>, std::less<>> grants_;
};

}  // namespace platform::desktop
