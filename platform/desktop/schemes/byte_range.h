#pragma once
// The "Range" request header of the local-file scheme (audio and video elements seek with it).
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::desktop {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

struct RangeRequest {
  enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
  ByteRange range;
};

// One byte range ("bytes=a-b", "bytes=a-", "bytes=-n") clamped to `size`. A missing, malformed
// or multi-range header asks for the whole file, as servers may answer; a range that starts past
// the end is unsatisfiable.
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace platform::desktop
