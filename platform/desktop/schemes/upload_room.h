#pragma once
// How much room an upload keeps once its body has arrived. A page names the body's length in the
// query, since a scheme's request carries no Content-Length, and that much room is reserved while
// the body is read; reserved room costs memory only as it is written, but a body much shorter
// than its named length gives the rest back.
#include <cstddef>

namespace platform::desktop {

// Whether a finished body of `filled` bytes in `capacity` wastes enough to be worth one copy into
// a buffer of its own size.
bool upload_worth_shrinking(std::size_t filled, std::size_t capacity);

}  // namespace platform::desktop
