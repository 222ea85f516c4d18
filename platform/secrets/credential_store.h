#pragma once
// The API keys of the interface in the system credential store (the Secret Service on the
// session bus, through libsecret). Only the nine known key names are accepted; values never
// appear in errors or logs.
//
//   CredentialStore store;
//   if (auto v = store.get("apiKeys.openai"); v && *v) use(**v);
//   store.set("apiKeys.groq", "gsk-...");
//   store.remove("apiKeys.groq");
//
// Calls block on the bus (at most the bus's own timeout): run them off the main thread.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform::secrets {

struct SecretError {
  enum class Kind {
    UnknownKey,   // not one of the nine key names
    Unavailable,  // no secret service answered (no bus, no keyring daemon)
    Failed,       // the service answered with an error (locked, refused, ...)
  };
  Kind kind;
  std::string message;
};

class CredentialStore {
 public:
  static constexpr std::array<std::string_view, 9> key_names = {
      "apiKeys.openai",     "apiKeys.anthropic", "apiKeys.groq",       "apiKeys.google", "apiKeys.deepgram",
      "apiKeys.elevenlabs", "apiKeys.mistral",   "apiKeys.openrouter", "apiKeys.custom"};
  static bool is_key_name(std::string_view key);

  // The stored value, or nullopt when nothing is stored under the key.
  std::expected<std::optional<std::string>, SecretError> get(std::string_view key) const;
  std::expected<void, SecretError> set(std::string_view key, std::string_view value) const;
  // Removing a key that is not stored succeeds.
  std::expected<void, SecretError> remove(std::string_view key) const;
};

}  // namespace platform::secrets
