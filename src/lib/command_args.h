#pragma once
// Strict decoding of command arguments, with the dispatcher's error messages:
//   "invalid args `{key}` for command `{command}`: {reason}"
// where a missing required key gives the reason "command {command} missing required key {key}".
// Optional arguments that are null or missing are absent (std::nullopt), never an error; a
// required argument that is null is a value of the wrong type ("invalid type: null, expected u32").
// Integers decode only from integral JSON numbers in range (no -1 → 4294967295, no 1.7 → 1).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace voxquill_lib {

class CommandArgs {
 public:
  using Json = nlohmann::ordered_json;
  template <class T>
  using Result = std::expected<T, Json>;  // the error is the message as a JSON string

  CommandArgs(std::string_view command, const Json& args);

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
  // Bytes from a binary value (our transport) or from a JSON array of integers 0..255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;
  // Any present, non-null value, for bodies that decode an object themselves.
  Result<Json> value(std::string_view key) const;

  // The dispatcher's argument error for `key` with `reason`.
  Json error(std::string_view key, std::string_view reason) const;

 private:
  const Json* present(std::string_view key) const;  // null when missing
  const Json* lookup(std::string_view key) const;   // null when missing or null
  Json missing(std::string_view key) const;

  std::string command_;
  const Json& args_;
};

// Decodes a u32 strictly from a JSON value: only an integral number in [0, 2^32 - 1].
// The error is the reason text, e.g. "invalid type: string \"5\", expected u32".
std::expected<std::uint32_t, std::string> decode_u32(const nlohmann::ordered_json& value);

}  // namespace voxquill_lib
