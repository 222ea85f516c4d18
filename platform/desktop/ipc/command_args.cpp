/*
 * Reads typed values out of a command's JSON arguments and reports a failure as a JSON string
 * naming the argument and the command. Most getters pair a key with a decoder and hand both to
 * `required` or `optional`, which find the value, refuse lone surrogates, run the decoder and wrap
 * its reason through `error`. The decoders see just the value, so their reasons carry no key.
 * `value` and `value_or_null` return the JSON undecoded.
 */
#include "platform/desktop/ipc/command_args.h"

#include <limits>

#include <fmt/format.h>

#include "logging/clip.h"
#include "platform/desktop/ipc/json_text.h"

namespace platform::desktop {
namespace {

using Json = nlohmann::ordered_json;

// How a value is named in a decoding error, in the style the interface already knows.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string:
      return fmt::format("string {}", logging::clip(v.dump()));
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      // dump() writes a whole float as `5.0`, so the message still shows why it was not taken for
      // an integer.
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      // A string with a lone surrogate is held as a binary marker, so the type alone would misname
      // it as bytes.
      return is_lone_surrogate_marker(v) ? "string with a lone UTF-16 surrogate" : "byte array";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// An integer of type T from an integral JSON number in T's range.
template <class T>
std::expected<T, std::string> decode_integer(const Json& value, std::string_view name) {
  // Must come before the is_number_integer() test, which is also true for unsigned values: read as
  // int64, 18446744073709551615 would turn into -1.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // For std::uint8_t the limit is 255, so 255 passes and 256 is refused; for std::int64_t this
    // stops values above 9223372036854775807.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return static_cast<T>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // Only unsigned types refuse negatives. The one signed T used here is std::int64_t, which
    // holds any n; a narrower signed type would need a lower bound as well.
    if (n < 0 && std::numeric_limits<T>::is_signed == false)
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    // The n > 0 test keeps negatives away from the cast, which would turn -1 into
    // 18446744073709551615 and refuse it for a signed T.
    if (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return static_cast<T>(n);
  }
  // Floats end here even when whole: 5.0 read as u32 gives "invalid type: floating point `5.0`,
  // expected u32".
  return std::unexpected(invalid_type(value, name));
}

std::expected<std::uint64_t, std::string> decode_u64(const Json& value) {
  return decode_integer<std::uint64_t>(value, "u64");
}

std::expected<std::int64_t, std::string> decode_i64(const Json& value) {
  return decode_integer<std::int64_t>(value, "i64");
}

std::expected<double, std::string> decode_number(const Json& value) {
  // Integers are accepted too, so 3 becomes 3.0; beyond 2^53 the conversion to double may round.
  if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
  return value.get<double>();
}

std::expected<std::string, std::string> decode_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> decode_boolean(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<Json, std::string> decode_object(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  return value;
}

std::expected<Json, std::string> decode_array(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  return value;
}

// Takes a binary value or an array of integers from 0 to 255, and copies either into a new vector.
// [0, 255] gives two bytes; [0, 256] fails as a whole, with no partial result.
std::expected<std::vector<std::uint8_t>, std::string> decode_bytes(const Json& value) {
  if (value.is_binary()) {
    const auto& b = value.get_binary();
    return std::vector<std::uint8_t>(b.begin(), b.end());
  }
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto byte = decode_integer<std::uint8_t>(item, "u8");
    if (!byte) return std::unexpected(byte.error());
    out.push_back(*byte);
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> decode_strings(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto text = decode_string(item);
    // The first item that is not a string fails the whole list; the reason does not say which item
    // it was. An empty array gives an empty vector.
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace

// Kept outside the unnamed namespace, so unlike the decoders above it can be linked from other
// source files.
std::expected<std::uint32_t, std::string> decode_u32(const Json& value) {
  return decode_integer<std::uint32_t>(value, "u32");
}

CommandArgs::CommandArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

// Finds the value without judging it: an explicit null still counts as present. Arguments that are
// not an object hold no keys. The pointer leads into the arguments and is not a copy.
const Json* CommandArgs::present(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// Treats null as absent, so {"path": null} and {} look the same to callers.
const Json* CommandArgs::lookup(std::string_view key) const {
  const Json* v = present(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

Json CommandArgs::error(std::string_view key, std::string_view reason) const {
  return Json(
      fmt::format("invalid args `{}` for command `{}`: {}", logging::clip(key), logging::clip(command_), reason));
}

// An engaged result is the error to return; std::nullopt means the value may go on to decoding.
std::optional<Json> CommandArgs::refuse_lone_surrogate(std::string_view key, const Json& value) const {
  if (!holds_lone_surrogate(value)) return std::nullopt;
  return error(key, "invalid value: string with a lone UTF-16 surrogate, expected valid Unicode text");
}

Json CommandArgs::missing(std::string_view key) const {
  return error(key, fmt::format("command {} missing required key {}", logging::clip(command_), logging::clip(key)));
}

// Uses `present`, not `lookup`, so a null reaches the decoder and is reported as "invalid type:
// null, expected a string" rather than as a missing key. The template is defined here, so a getter
// for a new type belongs in this file too.
template <class T>
CommandArgs::Result<T> CommandArgs::required(std::string_view key, Decoder<T> decode) const {
  const Json* v = present(key);
  if (!v) return std::unexpected(missing(key));
  // Has to run before decoding: the marker is a binary value, and `decode_bytes` would accept it
  // as ordinary bytes.
  if (auto refused = refuse_lone_surrogate(key, *v)) return std::unexpected(std::move(*refused));
  auto decoded = decode(*v);
  if (!decoded) return std::unexpected(error(key, decoded.error()));
  return std::move(*decoded);
}

// Missing and null both succeed with an empty optional. A value of the wrong type is still an
// error and is not treated as absent.
template <class T>
CommandArgs::Result<std::optional<T>> CommandArgs::optional(std::string_view key, Decoder<T> decode) const {
  const Json* v = lookup(key);
  if (!v) return std::optional<T>{};
  if (auto refused = refuse_lone_surrogate(key, *v)) return std::unexpected(std::move(*refused));
  auto decoded = decode(*v);
  if (!decoded) return std::unexpected(error(key, decoded.error()));
  return std::optional<T>{std::move(*decoded)};
}

CommandArgs::Result<std::string> CommandArgs::string(std::string_view key) const {
  return required(key, &decode_string);
}
CommandArgs::Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  return optional(key, &decode_string);
}
CommandArgs::Result<bool> CommandArgs::boolean(std::string_view key) const {
  return required(key, &decode_boolean);
}
CommandArgs::Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
  return optional(key, &decode_boolean);
}
CommandArgs::Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
  return required(key, &decode_u32);
}
CommandArgs::Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
  return optional(key, &decode_u32);
}
CommandArgs::Result<std::uint64_t> CommandArgs::u64(std::string_view key) const {
  return required(key, &decode_u64);
}
CommandArgs::Result<std::optional<std::uint64_t>> CommandArgs::optional_u64(std::string_view key) const {
  return optional(key, &decode_u64);
}
CommandArgs::Result<std::int64_t> CommandArgs::i64(std::string_view key) const {
  return required(key, &decode_i64);
}
CommandArgs::Result<std::optional<std::int64_t>> CommandArgs::optional_i64(std::string_view key) const {
  return optional(key, &decode_i64);
}
CommandArgs::Result<double> CommandArgs::number(std::string_view key) const {
  return required(key, &decode_number);
}
CommandArgs::Result<std::optional<double>> CommandArgs::optional_number(std::string_view key) const {
  return optional(key, &decode_number);
}
// Copies the bytes even when the argument is already binary; `binary_argument` avoids that copy
// for callers that only read.
CommandArgs::Result<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key) const {
  return required(key, &decode_bytes);
}
CommandArgs::Result<std::vector<std::string>> CommandArgs::strings(std::string_view key) const {
  return required(key, &decode_strings);
}
// The result is a copy of the whole object, independent of the arguments it came from.
CommandArgs::Result<Json> CommandArgs::object(std::string_view key) const {
  return required(key, &decode_object);
}
CommandArgs::Result<std::optional<Json>> CommandArgs::optional_object(std::string_view key) const {
  return optional(key, &decode_object);
}
CommandArgs::Result<std::optional<Json>> CommandArgs::optional_array(std::string_view key) const {
  return optional(key, &decode_array);
}

// Accepts any JSON type except null, which `lookup` hides, so here a null is reported as a missing
// key, unlike in `required`.
CommandArgs::Result<Json> CommandArgs::value(std::string_view key) const {
  const Json* v = lookup(key);
  if (!v) return std::unexpected(missing(key));
  if (auto refused = refuse_lone_surrogate(key, *v)) return std::unexpected(std::move(*refused));
  return *v;
}

// Has no error path: a missing key and an explicit null both give null, and other values are
// copied without the surrogate check.
Json CommandArgs::value_or_null(std::string_view key) const {
  const Json* v = present(key);
  return v ? *v : Json();
}

}  // namespace platform::desktop
