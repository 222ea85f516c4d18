#pragma once
// How much room an upload's buffer gets while its body is read. A page names the body's length in
// the query, since a scheme's request carries no Content-Length, but that length is the page's
// word: it may size the buffer only as far as the bytes that have arrived make it believable.
// The first buffer is at most `max_first_room`; each regrowth doubles, or goes straight to the
// named length once that is within four times what the buffer holds, so an honest 23 MB
// body regrows once and a 4-byte body that names 2 GiB costs 8 MiB for a moment.
#include <cstddef>

namespace platform::desktop {

inline constexpr std::size_t min_first_room = 256 * 1024;
inline constexpr std::size_t max_first_room = std::size_t{8} << 20;

// Room for the first read, `hint` being the named length (0: none). One byte more than the body,
// so that the read that finds its end needs no regrowth.
std::size_t first_upload_room(std::size_t hint);

// Room once `current` bytes are filled.
std::size_t next_upload_room(std::size_t current, std::size_t hint);

// Whether a finished body of `filled` bytes in `capacity` wastes enough to be worth one copy into
// a buffer of its own size.
bool upload_worth_shrinking(std::size_t filled, std::size_t capacity);

}  // namespace platform::desktop
