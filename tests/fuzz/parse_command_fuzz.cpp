// Any text through the command-line splitter.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "process/parse_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto parsed = voxquill_lib::process::parse_command(line);
  // Splitting never invents text: every token is at most as long as the line.
  std::size_t total = parsed.program.size();
  for (const auto& arg : parsed.args) total += arg.size();
  if (total > size) __builtin_trap();
  return 0;
}
