#pragma once
// A memory stream over bytes that gives back at most `scheme_read_block` bytes per read, for the
// answers of the app's schemes served from memory (scheme_read_block.h says why).
#include <gio/gio.h>

#include "platform/desktop/schemes/scheme_read_block.h"

namespace platform::desktop {

// Keeps its own reference to `bytes`.
GInputStream* block_bytes_stream_new(GBytes* bytes);

}  // namespace platform::desktop
