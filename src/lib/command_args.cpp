/*
 * Turns JSON command arguments into C++ values or into an error message that names the key and
 * command. The typed getters first find the key, then check its JSON type, and wrap the reason
 * through error(). Which finder a getter uses decides how null is treated: present() lets null
 * through to the type check, while lookup() makes it the same as a missing key.
 */
#include "lib/command_args.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace voxquill_lib {
namespace {

using Json = nlohmann::ordered_json;

// How a value is named in a decoding error, in the style the interface already knows.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // dump() adds the quotes and escapes, so the text 5 reads as string "5" and cannot be confused
    // with the integer.
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    default: return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

}  // namespace

std::expected<std::uint32_t, std::string> decode_u32(const Json& value) {
  // Tested first because is_number_integer() is also true for unsigned values, and one above the
  // int64 range would turn negative if read as signed. 4294967295 passes; 4294967296 is refused.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  // Reached by numbers stored as signed, such as -1 from parsed text or a plain int put in by C++
  // code.
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  return std::unexpected(invalid_type(value, "u32"));
}

// The command name is copied but args is kept by reference, so the JSON must outlive this object.
CommandArgs::CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

const Json* CommandArgs::present(std::string_view key) const {
  // Arguments that are not an object count as having no keys: required getters report a missing
  // key and optional ones return nothing. The returned pointer refers into args_.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

const Json* CommandArgs::lookup(std::string_view key) const {
  const Json* v = present(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

Json CommandArgs::error(std::string_view key, std::string_view reason) const {
  return Json(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

Json CommandArgs::missing(std::string_view key) const {
  // The key and command each appear twice in the final text, since error() adds its own prefix
  // around this reason.
  return error(key, fmt::format("command {} missing required key {}", command_, key));
}

CommandArgs::Result<std::string> CommandArgs::string(std::string_view key) const {
  const Json* v = present(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_string()) return std::unexpected(error(key, invalid_type(*v, "a string")));
  return v->get<std::string>();
}

CommandArgs::Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  // Only absence and null are forgiven; a value of another type is still an error.
  const Json* v = lookup(key);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(error(key, invalid_type(*v, "a string")));
  return std::optional<std::string>{v->get<std::string>()};
}

CommandArgs::Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
  const Json* v = present(key);
  if (!v) return std::unexpected(missing(key));
  // decode_u32 knows neither key nor command, so its bare reason is wrapped here.
  auto n = decode_u32(*v);
  if (!n) return std::unexpected(error(key, n.error()));
  return *n;
}

CommandArgs::Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
  const Json* v = lookup(key);
  if (!v) return std::optional<std::uint32_t>{};
  auto n = decode_u32(*v);
  if (!n) return std::unexpected(error(key, n.error()));
  return std::optional<std::uint32_t>{*n};
}

CommandArgs::Result<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key) const {
  const Json* v = present(key);
  if (!v) return std::unexpected(missing(key));
  // A binary value is copied whole, with no check per element.
  if (v->is_binary()) {
    const auto& b = v->get_binary();
    return std::vector<std::uint8_t>(b.begin(), b.end());
  }
  if (!v->is_array()) return std::unexpected(error(key, invalid_type(*v, "a sequence")));
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    // Parsed integers are usually unsigned, those built in C++ may be signed, so both forms are
    // accepted within 0 to 255.
    bool ok = (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) ||
              (item.is_number_integer() && item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255);
    if (!ok) {
      // A number of the right kind but out of range is an invalid value, anything else an invalid
      // type: 256 gives "invalid value: integer `256`, expected u8", 1.5 gives "invalid type:
      // floating point `1.5`, expected u8".
      auto reason = item.is_number_integer() || item.is_number_unsigned()
                        ? fmt::format("invalid value: {}, expected u8", describe(item))
                        : invalid_type(item, "u8");
      return std::unexpected(error(key, reason));
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return out;
}

CommandArgs::Result<std::vector<std::string>> CommandArgs::strings(std::string_view key) const {
  const Json* v = present(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_array()) return std::unexpected(error(key, invalid_type(*v, "a sequence")));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    // One bad item fails the whole list; the error names the key, not the position. An empty array
    // gives an empty list.
    if (!item.is_string()) return std::unexpected(error(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

CommandArgs::Result<Json> CommandArgs::value(std::string_view key) const {
  // Unlike the other required getters this uses lookup(), so null is reported as a missing key.
  // The result is a copy.
  const Json* v = lookup(key);
  if (!v) return std::unexpected(missing(key));
  return *v;
}

}  // namespace voxquill_lib
