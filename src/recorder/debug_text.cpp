/*
 * Walks text that may not be valid UTF-8 and checks it, repairs it or quotes it for a log line.
 * The public functions that scan text share one decoder, sequence_at, and step through the input
 * by the length it reports. They differ in what they do with an invalid stretch: reject the text,
 * replace the stretch, or print its bytes in hex.
 */
#include "recorder/debug_text.h"

#include <cstdint>

#include <fmt/format.h>

namespace voxquill_lib::recorder {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid. On 0, `bad` is the length
// of the maximal invalid subpart to replace (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  // Unsigned, because a plain char may be negative from 0x80 up and would fail the range tests
  // below.
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = b(i);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  // Bounds for the second byte only. After E0 and F0 the raised minimum rejects overlong forms,
  // after ED the lowered maximum rejects surrogates, and after F4 it rejects values above
  // U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0 and C1 (always overlong) and F5 upwards can start no sequence.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t c = b(i + k);
    const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return 0;
    // Counts the bytes accepted so far. E2 82 at the end of the text gives 2, so one replacement;
    // ED A0 80 fails at its second byte and gives 1, so three replacements in all.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad;
    const std::size_t n = sequence_at(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad;
    const std::size_t n = sequence_at(text, i, bad);
    if (n == 0) {
      // U+FFFD in UTF-8. It takes three bytes, so the result can be longer than the input.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad;
    const std::size_t n = sequence_at(text, i, bad);
    if (n == 0) {
      for (std::size_t k = 0; k < bad; ++k) out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(text[i + k]));
      i += bad;
      continue;
    }
    const char c = text[i];
    if (n == 1) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F)
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
          else
            out += c;
      }
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string debug_optional_quoted(const std::string* text) {
  return text == nullptr ? std::string("None") : "Some(" + debug_quoted(*text) + ")";
}

}  // namespace voxquill_lib::recorder
