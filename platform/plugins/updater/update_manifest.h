#pragma once
// The signed update manifest and its key.
//
// Key: the configuration holds 64 characters of Base64, which decode to 48 bytes: a 16-byte key
// id followed by the 32-byte Ed25519 public key. The id lets a manifest signed with another key
// be told apart from a forged one.
//
// Manifest file (one static JSON file at the endpoint):
//   {"manifest": "<Base64 of the manifest's JSON bytes>", "signature": "<Base64 of 80 bytes>"}
// The signature is the 16-byte key id followed by the 64-byte Ed25519 signature (detached, as
// libsodium's crypto_sign_detached makes) of exactly the decoded manifest bytes. Those bytes are
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-01-31T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// where each platform's own signature is for the package it names, checked when a package is
// installed (this build installs none).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::plugins {

struct UpdateKey {
  std::string id;          // 16 bytes
  std::string public_key;  // 32 bytes
};

// The key from its 64 Base64 characters; an error names what is wrong with it.
std::expected<UpdateKey, std::string> decode_update_key(std::string_view base64);

// The manifest bytes of a signed manifest file, once its signature checks out against `key`.
std::expected<std::string, std::string> verify_signed_manifest(std::string_view file, const UpdateKey& key);

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::ordered_json raw;
};

// The update the verified `manifest` offers `target` ("linux-x86_64"), or nothing when it is
// not newer than `current` (or, with `allow_downgrades`, the same) or has no package for
// `target`.
std::expected<std::optional<AvailableUpdate>, std::string> read_update(std::string_view manifest,
                                                                       const std::string& current,
                                                                       const std::string& target,
                                                                       bool allow_downgrades);

// Orders dotted versions with an optional "-prerelease" part (a leading "v" is allowed):
// negative, zero or positive like strcmp; an error for text that is no version.
std::expected<int, std::string> compare_versions(std::string_view a, std::string_view b);

}  // namespace platform::plugins
