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
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::desktop {

inline constexpr std::string_view wire_binary_key{"\0vqbin", 6};

// A wire message as text, taken from the page's value on the main thread and decoded elsewhere:
// the "json" text and the "buffers" list as JSON text (empty when the message had none).
struct WireText {
  std::string json;
  std::string buffers;
};

// A call may carry this many bytes of text (its JSON and its base64 buffers together); bulk
// bytes have a path of their own.
inline constexpr std::size_t max_wire_bytes = 128u << 20;

// The value a wire message carries, in time linear in its size; an error for a malformed
// message.
std::expected<nlohmann::ordered_json, std::string> decode_wire(const WireText& message);
std::expected<nlohmann::ordered_json, std::string> decode_wire(const nlohmann::ordered_json& message);

// The refusal of a message of `bytes` bytes of text, when that is above max_wire_bytes.
std::optional<std::string> wire_size_refusal(std::size_t bytes);

// The wire message for `value`.
nlohmann::ordered_json encode_wire(const nlohmann::ordered_json& value);

}  // namespace platform::desktop
