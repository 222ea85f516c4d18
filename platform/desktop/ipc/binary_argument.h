#pragma once
// The bytes of a binary argument where they lie in the call's arguments, for bodies that only
// read them (a recording to convert, a file to write): a long take is never copied on its way.
//
//   std::vector<std::uint8_t> storage;
//   auto audio = TRY(binary_argument(args, call.args, "audioData", storage));
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop/ipc/command_args.h"

namespace platform::desktop {

// A view of argument `key` of `args` when it is a binary value (valid while `args` lives); any
// other form is decoded by `decoder` as CommandArgs::bytes does, into `storage`, and viewed there.
// The errors are the decoder's.
CommandArgs::Result<std::span<const std::uint8_t>> binary_argument(const CommandArgs& decoder,
                                                                   const nlohmann::ordered_json& args,
                                                                   std::string_view key,
                                                                   std::vector<std::uint8_t>& storage);

}  // namespace platform::desktop
