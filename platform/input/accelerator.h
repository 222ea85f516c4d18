#pragma once
// Accelerator texts as the interface writes them ("Control+Shift+F8", "CommandOrAlt+Space"):
// modifiers joined by "+" and one key last. On this desktop "Command", "Cmd", "Super" and "Meta"
// are the Super key (Mod4), "CommandOrControl" is Control and "CommandOrAlt" is Alt.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform::input {

struct Accelerator {
  std::uint16_t modifiers = 0;  // X modifier masks: Shift 1, Control 4, Mod1 (Alt) 8, Mod4 64, Mod5 128
  std::uint32_t keysym = 0;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace platform::input
