#pragma once
// Keysym → keycode resolution over an xcb connection, shared by the listener and the synthesiser.
// Internal to platform/input: callers outside this folder go through those two classes.
#include <cstdint>
#include <expected>
#include <string>

#include <xcb/xcb.h>

namespace platform::input {

// The lowest keycode whose mapping holds `keysym`, preferring a key where it sits at the first
// level (no Shift needed). The error names the keysym.
std::expected<std::uint8_t, std::string> keycode_for_keysym(xcb_connection_t* connection, std::uint32_t keysym);

}  // namespace platform::input
