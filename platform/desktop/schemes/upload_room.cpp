/*
 * Weighs an upload's unused room against a fixed limit and a share of its body.
 */
#include "platform/desktop/schemes/upload_room.h"

namespace platform::desktop {

bool upload_worth_shrinking(std::size_t filled, std::size_t capacity) {
  // Needs filled <= capacity, or the unsigned difference wraps.
  const std::size_t waste = capacity - filled;
  // A 40000-byte body may leave 14096 bytes unused; from about 4 MB up the 1 MiB limit decides.
  return waste > std::size_t{1} << 20 || waste > filled / 4 + 4096;
}

}  // namespace platform::desktop
