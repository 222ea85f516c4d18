#pragma once
// How many bytes a scheme's body stream gives the web view per read.
//
// The web view asks for 8 KiB blocks and sends each block to the web process as one message; a
// message over 4 KiB travels through a fresh shared-memory mapping that both processes map and
// unmap, and every unmapping flushes the TLB of each CPU the process runs on. Blocks that fit
// inside one message are several times cheaper per byte, although there are twice as many
// (a 3.84 MB file: about 40 ms against 150–220 ms; bench/bridge/file_scheme_bench).
#include <cstddef>

namespace platform::desktop {

// A message's own fields take about 80 bytes today; the rest of the margin lets them grow.
inline constexpr std::size_t scheme_read_block = 4096 - 256;

}  // namespace platform::desktop
