/*
 * Both overloads first let decode_wire put the binary values back in place, then read the command
 * and arguments from the result.
 */
#include "platform/desktop/ipc/page_call.h"

#include "logging/try.h"
#include "platform/desktop/ipc/wire_codec.h"

namespace platform::desktop {

namespace {

std::expected<PageCall, std::string> call_from(nlohmann::ordered_json value, std::string window) {
  PageCall call;
  call.window = std::move(window);
  if (value.is_object()) {
    // A missing cmd, or one that is not a string, such as 5, leaves the command empty. The check
    // below then refuses it like "" or a message that is not an object.
    if (auto it = value.find("cmd"); it != value.end() && it->is_string()) call.command = it->get<std::string>();
    if (auto it = value.find("args"); it != value.end() && it->is_object()) call.args = std::move(*it);
  }
  if (call.command.empty()) return std::unexpected("a call needs a command name");
  return call;
}

}  // namespace

std::expected<PageCall, std::string> read_page_call(const nlohmann::ordered_json& message, std::string window) {
  return call_from(TRY(decode_wire(message)), std::move(window));
}

std::expected<PageCall, std::string> read_page_call(const WireText& message, std::string window) {
  return call_from(TRY(decode_wire(message)), std::move(window));
}

}  // namespace platform::desktop
