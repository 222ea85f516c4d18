#pragma once
// A GInputStream over an open regular file that the async reads of the main loop take in place.
//
// A regular file is not pollable, so GLib runs every async read of a plain unix stream as a job
// on its thread pool. The web view reads a scheme's body 8 KiB at a time, so a 4 MB recording
// paid some 470 thread hand-offs. This stream says it can always be read without blocking (a
// read of a file never waits for more data to arrive), so each read is one pread on the loop,
// with the file never copied or mapped (a file truncated under a mapping would kill the process).
//
// Each read also gives back at most `scheme_read_block` bytes, whatever the caller asks for: the
// web view sends every block it reads to the web process as one message, and a message over 4 KiB
// travels through a fresh shared-memory mapping that both processes map and unmap. Unmapping
// flushes the TLB of every CPU the process runs on, so 8 KiB blocks cost several times what
// twice as many blocks that fit inside the message take (measured in bench/bridge).
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>

namespace platform::desktop {

// The largest block that still fits one inline message with the message's own fields (about
// 80 bytes today); the rest of the margin leaves room for those fields to grow.
inline constexpr std::size_t scheme_read_block = 4096 - 256;

// Takes ownership of `fd`. Reads run from `offset` for at most `length` bytes, then end; the
// file is closed when the stream is closed or finalised.
GInputStream* loop_file_stream_new(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace platform::desktop
