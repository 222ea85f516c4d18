#include "engines/whisper/whisper_text.h"

#include <cstdint>

namespace sonorel::engines::whisper {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the encoded sequence a lead byte announces; 0 for bytes that cannot lead.
std::size_t sequence_width(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The allowed range of the second byte, which excludes overlong forms, surrogates and code
// points past U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char b) {
    switch (lead) {
        case 0xE0: return b >= 0xA0 && b <= 0xBF;
        case 0xED: return b >= 0x80 && b <= 0x9F;
        case 0xF0: return b >= 0x90 && b <= 0xBF;
        case 0xF4: return b >= 0x80 && b <= 0x8F;
        default: return is_continuation(b);
    }
}

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t width) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (width) {
        case 1: return b(0);
        case 2: return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
        case 3: return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
        default: return (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
    }
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t width = sequence_width(lead);
        if (width == 0) return Utf8Fault{i, 1};
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) return Utf8Fault{i, std::nullopt};
            const auto b = static_cast<unsigned char>(text[i + k]);
            const bool ok = k == 1 ? second_byte_ok(lead, b) : is_continuation(b);
            if (!ok) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

std::string trim_unicode_whitespace(std::string_view text) {
    // Walk code points once, remembering where the first and past the last non-space one lie.
    std::size_t begin = text.size(), end = 0, i = 0;
    while (i < text.size()) {
        std::size_t width = sequence_width(static_cast<unsigned char>(text[i]));
        if (width == 0 || i + width > text.size()) width = 1;  // not expected: input is validated
        if (!is_white_space(decode_at(text, i, width))) {
            if (begin == text.size()) begin = i;
            end = i + width;
        }
        i += width;
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

}  // namespace sonorel::engines::whisper
