/*
 * Converts JSON values holding binary to and from their wire form: JSON text where a placeholder
 * object stands for each binary and gives its index in a list of base64 texts. Decoding turns the
 * list into bytes, parses the text, then walks the value to put the bytes back. Encoding makes the
 * opposite walk and fills the list as it meets binaries. The functions here keep no state between
 * calls.
 */
#include "platform/desktop/ipc/wire_codec.h"

#include <glib.h>

#include <array>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "logging/try.h"
#include "platform/desktop/ipc/jsc_json.h"
#include "platform/desktop/ipc/json_text.h"

namespace platform::desktop {

using Json = nlohmann::ordered_json;

namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};

// Works in place and depth first. After an error the value may be partly restored, so the caller
// must drop it, as decode_parts does.
std::expected<void, std::string> restore(Json& value, const std::vector<Json::binary_t>& buffers, std::size_t depth) {
  if (depth > max_json_depth) return std::unexpected("value nested too deeply");
  if (value.is_object()) {
    // Only an object with this single key is a placeholder. With a second key beside it, it is
    // walked as ordinary data.
    if (value.size() == 1 && value.begin().key() == wire_binary_key) {
      const Json& index = value.begin().value();
      // With two buffers, 0 and 1 pass and 2 is refused. The parser gives the unsigned type only
      // to non-negative integers, so -1 and 1.0 are refused before the conversion.
      if (!index.is_number_unsigned() || index.get<std::size_t>() >= buffers.size()) {
        return std::unexpected("binary value refers to a missing buffer");
      }
      // Copied rather than moved, since two placeholders may name the same buffer. The copy is
      // made before the assignment destroys the object `index` points into.
      value = Json::binary(buffers[index.get<std::size_t>()]);
      return {};
    }
    for (auto& [key, element] : value.items()) {
      if (auto ok = restore(element, buffers, depth + 1); !ok) return ok;
    }
  } else if (value.is_array()) {
    for (auto& element : value) {
      if (auto ok = restore(element, buffers, depth + 1); !ok) return ok;
    }
  }
  return {};
}

// Buffers are numbered in the order the walk meets them: in {"a": <binary>, "b": [<binary>]} the
// first becomes 0 and the second 1.
Json replace_binaries(const Json& value, Json& buffers) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    std::unique_ptr<char, GFree> text(g_base64_encode(bytes.data(), bytes.size()));
    buffers.push_back(std::string(text.get()));
    Json placeholder = Json::object();
    placeholder[std::string(wire_binary_key)] = buffers.size() - 1;
    return placeholder;
  }
  if (value.is_object()) {
    // Keys are already unique: append instead of the ordered map's key-by-key look-up.
    Json out = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    members.reserve(value.size());
    for (const auto& [key, element] : value.items()) members.emplace_back(key, replace_binaries(element, buffers));
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(replace_binaries(element, buffers));
    return out;
  }
  return value;
}

// The value of one base64 digit; -1 for anything else ('=' included).
constexpr std::array<std::int8_t, 256> base64_digits = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

// The bytes of padded base64 text (what the page's btoa writes); nothing for text that is not
// that. GLib's decoder skips what it does not know and so turns garbage into bytes.
std::optional<Json::binary_t::container_type> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length is a multiple of 4 here, so text that is not empty has a second-last character to
  // look at.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  Json::binary_t::container_type bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Only the padding counted above reads as zero bits. An '=' anywhere else is refused: "A==="
      // counts two, and its second character fails the look-up.
      const bool pad = last && i >= 4 - padding;
      const int digit = pad ? 0 : base64_digits[static_cast<unsigned char>(text[at + i])];
      if (digit < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(digit);
    }
    const std::size_t count = last ? 3 - padding : 3;
    // Four digits make 24 bits, taken from the top byte down. "TWE=" has digits 19, 22, 4 and a
    // zero, so the group is 0x4D6100; count is 2, giving 0x4D and 0x61.
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * i)));
  }
  return bytes;
}

std::expected<Json, std::string> decode_parts(std::string_view json, const Json* list) {
  std::vector<Json::binary_t> buffers;
  // A list that is not an array counts as no buffers, so restore then refuses any placeholder.
  if (list && list->is_array()) {
    for (const auto& item : *list) {
      if (!item.is_string()) return std::unexpected("binary buffers travel as base64 text");
      auto bytes = decode_base64(item.get_ref<const std::string&>());
      if (!bytes) return std::unexpected(fmt::format("binary buffer {} is not base64 text", buffers.size()));
      buffers.emplace_back(std::move(*bytes));
    }
  }
  Json value = TRY(parse_json_text(json));
  TRY(restore(value, buffers, 0));
  return value;
}

}  // namespace

std::optional<std::string> wire_size_refusal(std::size_t bytes) {
  if (bytes <= max_wire_bytes) return std::nullopt;
  return fmt::format("a call of {} bytes is larger than the {} bytes a call may carry", bytes, max_wire_bytes);
}

std::expected<Json, std::string> decode_wire(const WireText& message) {
  // Measured on the texts as they arrived, before parsing spends time or memory on them.
  if (auto refusal = wire_size_refusal(message.json.size() + message.buffers.size())) return std::unexpected(*refusal);
  if (message.buffers.empty()) return decode_parts(message.json, nullptr);
  Json list = TRY(parse_json_text(message.buffers));
  return decode_parts(message.json, &list);
}

std::expected<Json, std::string> decode_wire(const Json& message) {
  // find() returns end() on a value that is not an object, so it can come before the is_object()
  // check.
  auto json = message.find("json");
  if (!message.is_object() || json == message.end() || !json->is_string()) {
    return std::unexpected("a call needs its JSON text");
  }
  auto list = message.find("buffers");
  return decode_parts(json->get_ref<const std::string&>(), list == message.end() ? nullptr : &*list);
}

Json encode_wire(const Json& value) {
  Json buffers = Json::array();
  // This fills `buffers`, so it must run before the list is moved into the message.
  Json text_value = replace_binaries(value, buffers);
  Json message = Json::object();
  message["json"] = dump_json(text_value);
  message["buffers"] = std::move(buffers);
  return message;
}

}  // namespace platform::desktop
