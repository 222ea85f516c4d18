#pragma once
// The form values take between the pages and the native side. WebKit's message transport keeps
// neither the key order of objects nor typed arrays (a Uint8Array arrives as an object of
// numbers, an ArrayBuffer as {}), so both directions carry
//
//   { json: "<JSON text>", buffers: ["<base64>", ...] }
//
// where each binary value in the text is the placeholder {"\u0000vqbin": <index into buffers>}.
// The page's side of the bridge (page_bridge.js) writes and reads the same form; binary values
// are Uint8Array there and Json binary here.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::desktop {

inline constexpr std::string_view wire_binary_key{"\0vqbin", 6};

// The value a wire message carries; an error for a malformed message.
std::expected<nlohmann::ordered_json, std::string> decode_wire(const nlohmann::ordered_json& message);

// The wire message for `value`.
nlohmann::ordered_json encode_wire(const nlohmann::ordered_json& value);

}  // namespace platform::desktop
