/*
 * Typed readers for single keys of a plugin call's JSON arguments. Each one looks its key up
 * through given(), which folds the ways of being absent into a null pointer, then checks the JSON
 * type before converting, so that a mismatch becomes an error text instead of an nlohmann
 * exception. They differ in what absence means: an error, an empty optional, a fallback or an
 * empty object.
 */
#include "system/plugin_args.h"

namespace platform::system {
namespace {

std::string wrong(const char* key, const char* what) { return std::string("`") + key + "` must be " + what; }

// Null when `args` is no object, the key is absent or its value is null. Otherwise the pointer
// leads into `args` and holds only as long as that object lives unchanged, which is why the
// callers return copies.
const Json* given(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::expected<Json, std::string> object_arg(const Json& args, const char* key) {
  const Json* value = given(args, key);
  if (!value) return Json::object();
  if (!value->is_object()) return std::unexpected(wrong(key, "an object"));
  return *value;
}

std::expected<std::string, std::string> string_arg(const Json& args, const char* key) {
  const Json* value = given(args, key);
  if (!value) return std::unexpected(std::string("missing string argument `") + key + "`");
  if (!value->is_string()) return std::unexpected(wrong(key, "a string"));
  return value->get<std::string>();
}

// Only absence gives nullopt; a value of another type, such as 5, is still an error.
std::expected<std::optional<std::string>, std::string> optional_string_arg(const Json& args, const char* key) {
  const Json* value = given(args, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) return std::unexpected(wrong(key, "a string"));
  return value->get<std::string>();
}

std::expected<bool, std::string> bool_arg(const Json& args, const char* key, bool fallback) {
  const Json* value = given(args, key);
  if (!value) return fallback;
  if (!value->is_boolean()) return std::unexpected(wrong(key, "true or false"));
  return value->get<bool>();
}

std::expected<std::optional<std::int64_t>, std::string> optional_int_arg(const Json& args, const char* key) {
  const Json* value = given(args, key);
  if (!value) return std::nullopt;
  // Integers only: nlohmann would quietly cut 1.7 to 1.
  if (!value->is_number_integer()) return std::unexpected(wrong(key, "an integer"));
  // nlohmann keeps integers above INT64_MAX as unsigned, and converting one to int64_t would wrap:
  // 9223372036854775808 would come out negative.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::unexpected(wrong(key, "an integer in range"));
  return value->get<std::int64_t>();
}

// An empty list is accepted, but one item that is not a string refuses the whole list.
std::expected<std::vector<std::string>, std::string> string_list_arg(const Json& args, const char* key) {
  const Json* value = given(args, key);
  if (!value) return std::unexpected(std::string("missing list argument `") + key + "`");
  if (!value->is_array()) return std::unexpected(wrong(key, "a list of strings"));
  std::vector<std::string> list;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::unexpected(wrong(key, "a list of strings"));
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const Json& args, const char* key) {
  const Json* value = given(args, key);
  if (!value) return std::unexpected(std::string("missing bytes argument `") + key + "`");
  // A binary value already holds bytes, so it needs no range check.
  if (value->is_binary()) return std::vector<std::uint8_t>(value->get_binary().begin(), value->get_binary().end());
  if (!value->is_array()) return std::unexpected(wrong(key, "bytes"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& item : *value) {
    // The type test comes first, so 1.5 is refused rather than cut to 1. Unsigned values above
    // INT64_MAX turn negative in the conversion and fail the lower bound.
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255)
      return std::unexpected(wrong(key, "bytes (0 to 255)"));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return bytes;
}

}  // namespace platform::system
