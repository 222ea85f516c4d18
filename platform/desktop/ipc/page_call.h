#pragma once
// One call from a page as the router receives it, read from the wire message the page's bridge
// posts: {cmd: "<name>", args: {...}}. The window is the label of the web view the message
// arrived on, never anything the message says.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop/ipc/wire_codec.h"

namespace platform::desktop {

struct PageCall {
  std::string command;  // an application command, or "plugin:<id>|<operation>"
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  std::string window;
};

// The call in a wire message (wire_codec.h) from window `window`; an error for a malformed
// message or one without a command name. Arguments that are not an object read as {}.
std::expected<PageCall, std::string> read_page_call(const nlohmann::ordered_json& message, std::string window);
std::expected<PageCall, std::string> read_page_call(const WireText& message, std::string window);

}  // namespace platform::desktop
