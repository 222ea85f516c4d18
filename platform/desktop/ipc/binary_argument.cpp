/*
 * Views a binary argument in place and leaves other forms, and the errors, to the decoder.
 */
#include "platform/desktop/ipc/binary_argument.h"

#include "logging/try.h"
#include "platform/desktop/ipc/json_text.h"

namespace platform::desktop {

CommandArgs::Result<std::span<const std::uint8_t>> binary_argument(const CommandArgs& decoder,
                                                                   const nlohmann::ordered_json& args,
                                                                   std::string_view key,
                                                                   std::vector<std::uint8_t>& storage) {
  if (args.is_object()) {
    auto it = args.find(key);
    // A lone-surrogate marker is binary too; it goes to the decoder, whose surrogate check comes
    // before decoding.
    if (it != args.end() && it->is_binary() && !is_lone_surrogate_marker(*it)) {
      return std::span<const std::uint8_t>(it->get_binary());
    }
  }
  storage = TRY(decoder.bytes(key));
  // Points into the caller's vector, so changing that vector can invalidate the view.
  return std::span<const std::uint8_t>(storage);
}

}  // namespace platform::desktop
