#pragma once
// A GInputStream over an open regular file that the async reads of the main loop take in place.
//
// A regular file is not pollable, so GLib runs every async read of a plain unix stream as a job
// on its thread pool. The web view reads a scheme's body 8 KiB at a time, so a 4 MB recording
// paid some 470 thread hand-offs. This stream says it can always be read without blocking (a
// read of a file never waits for more data to arrive), so each read is one pread on the loop,
// with the file never copied or mapped (a file truncated under a mapping would kill the process).
//
// Each read gives back at most `scheme_read_block` bytes (scheme_read_block.h says why).
#include <gio/gio.h>

#include <cstdint>

#include "platform/desktop/schemes/scheme_read_block.h"

namespace platform::desktop {

// Takes ownership of `fd`. Reads run from `offset` for at most `length` bytes, then end; the
// file is closed when the stream is closed or finalised.
GInputStream* loop_file_stream_new(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace platform::desktop
