#pragma once
// JSON text from a page, read into an order-keeping value in time linear in its size.
//
// nlohmann's ordered map looks a key up by walking its keys, so parsing an object with n keys
// straight into it costs n² (a Uint8Array posted as an object of 1M numbers never finished).
// Here each object keeps a hash index of its keys while it is filled; as with JSON.parse, a
// repeated key keeps its first position and takes its last value.
//
// Strings holding a lone UTF-16 surrogate (JSON.stringify writes them as "\udxxx") are not
// Unicode and would fail the whole text; they read as a lone-surrogate marker instead, so that
// the argument decoder can refuse that one argument with the command's own argument error.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::desktop {

inline constexpr std::size_t max_json_depth = 512;

// The subtype of the binary value that stands for a string with a lone surrogate.
inline constexpr std::uint64_t lone_surrogate_subtype = 0xD800;

// The value of `text`; an error for text that is not JSON or nests deeper than max_json_depth.
std::expected<nlohmann::ordered_json, std::string> parse_json_text(std::string_view text);

bool is_lone_surrogate_marker(const nlohmann::ordered_json& value);
// True when `value` or anything inside it is such a marker.
bool holds_lone_surrogate(const nlohmann::ordered_json& value);

}  // namespace platform::desktop
