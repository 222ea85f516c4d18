/*
 * Fetches the server's whole keyboard map and scans it for a keysym, turning the position found
 * into a keycode. Nothing is cached, so each call costs a round trip and sees the current map.
 */
#include "platform/input/keycode_lookup.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

namespace platform::input {

std::expected<std::uint8_t, std::string> keycode_for_keysym(xcb_connection_t* connection, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const std::uint8_t min = setup->min_keycode;
  const std::uint8_t max = setup->max_keycode;
  // Both ends are included: keycodes 8 to 255 make 248.
  auto cookie = xcb_get_keyboard_mapping(connection, min, static_cast<std::uint8_t>(max - min + 1));
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
      xcb_get_keyboard_mapping_reply(connection, cookie, nullptr), &std::free);
  if (!reply) return std::unexpected(std::string("the X server did not answer the keyboard mapping request"));

  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int per_code = reply->keysyms_per_keycode;
  const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  std::optional<std::uint8_t> shifted;
  // The per_code test keeps an empty map from dividing by zero below.
  for (int i = 0; per_code > 0 && i < count; ++i) {
    if (syms[i] != keysym) continue;
    // With min 8 and 7 keysyms per keycode, index 213 is keycode 8 + 30 = 38 at level 3, kept only
    // as a fallback, while index 210 is its first level and returns at once.
    auto code = static_cast<std::uint8_t>(min + i / per_code);
    if (i % per_code == 0) return code;
    if (!shifted) shifted = code;
  }
  if (shifted) return *shifted;
  return std::unexpected(fmt::format("no key of the current keyboard map produces keysym 0x{:x}", keysym));
}

}  // namespace platform::input
