/*
 * Turns a Range header into inclusive byte positions that lie inside a file of the given size. The
 * text is split at its first dash, and an empty left side selects the suffix form. Syntax is
 * judged before the size, so a malformed range never counts as unsatisfiable.
 */
#include "platform/desktop/schemes/byte_range.h"

#include <charconv>

namespace platform::desktop {

namespace {

// Accepts digits only, to the very end of the text: a sign, trailing letters or a value over 64
// bits gives nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size) {
  using Kind = RangeRequest::Kind;
  if (!header) return {};
  auto spec = trim(*header);
  if (!spec.starts_with("bytes=")) return {};
  spec = trim(spec.substr(6));
  if (spec.find(',') != std::string_view::npos) return {};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  auto first_text = trim(spec.substr(0, dash)), last_text = trim(spec.substr(dash + 1));

  if (first_text.empty()) {  // suffix: the last n bytes
    auto n = number(last_text);
    if (!n) return {};
    if (*n == 0 || size == 0) return {Kind::Unsatisfiable, {}};
    // For 1000 bytes "bytes=-300" gives 700-999; "bytes=-5000" gives the whole file as 0-999.
    auto count = *n < size ? *n : size;
    return {Kind::Partial, {size - count, size - 1}};
  }
  auto first = number(first_text);
  if (!first) return {};
  std::optional<std::uint64_t> last;
  if (!last_text.empty()) {
    last = number(last_text);
    if (!last || *last < *first) return {};
  }
  if (*first >= size) return {Kind::Unsatisfiable, {}};
  // The size is above zero here, so size - 1 cannot wrap. With 1000 bytes, "bytes=900-2000" ends
  // at 999.
  std::uint64_t end = last && *last < size ? *last : size - 1;
  return {Kind::Partial, {*first, end}};
}

}  // namespace platform::desktop
