/*
 * Compares the nanosecond count with 1e9, 1e6 and 1e3 in turn, so zero and negative durations stay
 * in ns.
 */
#include "transcription/duration_text.h"

#include <fmt/format.h>

namespace voxquill_lib::transcription {

std::string duration_text(std::chrono::nanoseconds d) {
  const double ns = static_cast<double>(d.count());
  double value = ns;
  const char* unit = "ns";
  if (ns >= 1e9) {
    value = ns / 1e9;
    unit = "s";
  } else if (ns >= 1e6) {
    value = ns / 1e6;
    unit = "ms";
  } else if (ns >= 1e3) {
    value = ns / 1e3;
    unit = "µs";
  }
  // The two decimals guarantee a dot that stops the zero stripping: 100.00 shrinks to "100." and
  // then "100".
  std::string text = fmt::format("{:.2f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + unit;
}

}  // namespace voxquill_lib::transcription
