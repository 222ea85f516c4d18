#include "platform/desktop/schemes/upload_room.h"

#include <algorithm>

namespace platform::desktop {

std::size_t first_upload_room(std::size_t hint) {
  if (hint == 0) return min_first_room;
  return std::clamp(hint + 1, std::size_t{1}, max_first_room);
}

std::size_t next_upload_room(std::size_t current, std::size_t hint) {
  const std::size_t doubled = std::max(current * 2, min_first_room);
  // A named length the body has not yet disproved, and not far off: exactly that, plus the byte
  // for the end. A length that lied is passed at the next regrowth, which then doubles.
  if (hint >= current && hint + 1 <= current * 4) return hint + 1;
  return doubled;
}

bool upload_worth_shrinking(std::size_t filled, std::size_t capacity) {
  const std::size_t waste = capacity - filled;
  return waste > std::size_t{1} << 20 || waste > filled / 4 + 4096;
}

}  // namespace platform::desktop
