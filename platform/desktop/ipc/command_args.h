#pragma once
// Strict decoding of the arguments of a page call, for application commands and plugin
// operations alike, with one set of error messages:
//   "invalid args `{key}` for command `{command}`: {reason}"
// where a missing required key gives the reason "command {command} missing required key {key}"
// and a value of the wrong type "invalid type: {what it is}, expected {what was wanted}".
// Optional arguments that are null or missing are absent (std::nullopt), never an error; a
// required argument that is null is a value of the wrong type ("invalid type: null, expected u32").
// Numbers decode only from JSON numbers of the right kind and range (no -1 → 4294967295, no
// 1.7 → 1). Plugins name the operation as the command.
//
//   CommandArgs args(call.operation, call.args);
//   std::string text = TRY(args.string("text"));          // in a function returning ReplyValue
//   bool silent = TRY(args.optional_boolean("silent")).value_or(false);
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::desktop {

class CommandArgs {
 public:
  using Json = nlohmann::ordered_json;
  template <class T>
  using Result = std::expected<T, Json>;  // the error is the message as a JSON string

  // Keeps a reference to `args`, which must outlive the decoder.
  CommandArgs(std::string_view command, const Json& args);

  // The command the errors name; a decoder for an object argument's own fields uses it too.
  const std::string& command() const { return command_; }

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
  // Any JSON number, integral or not.
  Result<double> number(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  // Bytes from a binary value (our transport) or from a JSON array of integers 0..255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;
  // A JSON object, for arguments that carry their own fields (decode them with a CommandArgs
  // of their own).
  Result<Json> object(std::string_view key) const;
  Result<std::optional<Json>> optional_object(std::string_view key) const;
  // A JSON array of any values.
  Result<std::optional<Json>> optional_array(std::string_view key) const;
  // Any present, non-null value, for bodies that decode it themselves.
  Result<Json> value(std::string_view key) const;
  // Any value; null when missing.
  Json value_or_null(std::string_view key) const;

  // The argument error for `key` with `reason`.
  Json error(std::string_view key, std::string_view reason) const;

 private:
  // The reason a value does not decode as T, or its value.
  template <class T>
  using Decoder = std::expected<T, std::string> (*)(const Json&);

  template <class T>
  Result<T> required(std::string_view key, Decoder<T> decode) const;
  template <class T>
  Result<std::optional<T>> optional(std::string_view key, Decoder<T> decode) const;

  const Json* present(std::string_view key) const;  // null when missing
  const Json* lookup(std::string_view key) const;   // null when missing or null
  Json missing(std::string_view key) const;
  // Text that is not Unicode (a lone surrogate the page sent, json_text.h) fails the argument
  // that holds it, whatever the argument's type.
  std::optional<Json> refuse_lone_surrogate(std::string_view key, const Json& value) const;

  std::string command_;
  const Json& args_;
};

// Decodes a u32 strictly from a JSON value: only an integral number in [0, 2^32 - 1].
// The error is the reason text, e.g. "invalid type: string \"5\", expected u32".
std::expected<std::uint32_t, std::string> decode_u32(const nlohmann::ordered_json& value);

}  // namespace platform::desktop
