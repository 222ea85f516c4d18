/*
 * Runs a table of Range header values through parse_range with a file size and checks which kind
 * of answer comes back, plus the first and last byte of a Partial one. A malformed header or one
 * naming several ranges must give Whole, while a readable one that covers no byte must give
 * Unsatisfiable.
 */
#include <gtest/gtest.h>

#include "platform/desktop/schemes/byte_range.h"

namespace {

using platform::desktop::parse_range;
using Kind = platform::desktop::RangeRequest::Kind;

TEST(ByteRange, Table) {
  struct Case {
    const char* header;  // null: no header
    std::uint64_t size;
    Kind kind;
    // Both ends are inclusive: of 100 bytes, "bytes=-10" is 100 - 10 = 90 through 99. The zeros in
    // rows that aren't Partial are never compared.
    std::uint64_t first, last;
  };
  const Case cases[] = {
      {nullptr, 100, Kind::Whole, 0, 0},
      {"bytes=0-", 100, Kind::Partial, 0, 99},
      {"bytes=0-9", 100, Kind::Partial, 0, 9},
      {"bytes=90-200", 100, Kind::Partial, 90, 99},  // clamped to the end
      {"bytes=-10", 100, Kind::Partial, 90, 99},
      {"bytes=-500", 100, Kind::Partial, 0, 99},
      {"bytes=99-99", 100, Kind::Partial, 99, 99},
      {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=5-2", 100, Kind::Whole, 0, 0},      // malformed: whole file
      {"bytes=0-1,5-6", 100, Kind::Whole, 0, 0},  // several ranges: whole file
      {"items=0-1", 100, Kind::Whole, 0, 0},
      {"bytes=a-b", 100, Kind::Whole, 0, 0},
      {"bytes= 10 - 19 ", 100, Kind::Partial, 10, 19},
  };
  for (const auto& c : cases) {
    auto header = c.header ? std::optional<std::string_view>(c.header) : std::nullopt;
    auto got = parse_range(header, c.size);
    EXPECT_EQ(got.kind, c.kind) << (c.header ? c.header : "(none)");
    if (c.kind == Kind::Partial && got.kind == Kind::Partial) {
      EXPECT_EQ(got.range.first, c.first) << c.header;
      EXPECT_EQ(got.range.last, c.last) << c.header;
    }
  }
}

}  // namespace
