#pragma once
// Reading a plugin call's arguments object: each accessor names the missing or mistyped key in
// its error. Absent and null count as "not given" for the optional forms.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "desktop/reply.h"

namespace platform::system {

using Json = desktop::Json;

// What a plugin operation's body gives: a value, or the error text the page receives.
template <typename T>
using Result = std::expected<T, std::string>;

// `object` itself when it is an object; absent or null gives an empty object.
std::expected<Json, std::string> object_arg(const Json& args, const char* key);
std::expected<std::string, std::string> string_arg(const Json& args, const char* key);
std::expected<std::optional<std::string>, std::string> optional_string_arg(const Json& args, const char* key);
std::expected<bool, std::string> bool_arg(const Json& args, const char* key, bool fallback);
std::expected<std::optional<std::int64_t>, std::string> optional_int_arg(const Json& args, const char* key);
std::expected<std::vector<std::string>, std::string> string_list_arg(const Json& args, const char* key);
// Bytes sent as a binary value (a Uint8Array or ArrayBuffer on the page) or a list of numbers
// from 0 to 255.
std::expected<std::vector<std::uint8_t>, std::string> bytes_arg(const Json& args, const char* key);

}  // namespace platform::system
