#pragma once
// The one-time ids bulk bytes are kept under (schemes/upload_store.h): 128 random bits as 32
// lowercase hex digits. The program makes them for uploads; the page extension makes them for the
// memory files it hands over ("voxquill-bytes" messages, ipc/handed_bytes.h), and the program
// checks their form. Header-only: the web process's extension uses it too.
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::desktop {

// The name of the message that hands a memory file over: its parameters are "(st)", the id and the
// file's size, with the file's descriptor alone in the message's descriptor list.
inline constexpr const char* handed_bytes_message = "voxquill-bytes";

inline std::string one_time_id() {
  std::array<std::uint8_t, 16> raw{};
  std::size_t filled = 0;
  while (filled < raw.size()) {
    ssize_t got = getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  constexpr std::string_view digits = "0123456789abcdef";
  std::string id;
  id.reserve(raw.size() * 2);
  for (auto byte : raw) {
    id += digits[byte >> 4];
    id += digits[byte & 15];
  }
  return id;
}

inline bool is_one_time_id(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace platform::desktop
