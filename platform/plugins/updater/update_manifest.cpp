/*
 * Turns a fetched manifest file into an update offer: the configured key is decoded, the signed
 * envelope is verified against it, and the offer is read from the verified bytes. read_update
 * checks no signature itself, so it must be given what verify_signed_manifest returned. Whether
 * there is an offer depends on compare_versions, which parses both texts before ordering them.
 * Nothing is kept between calls; failures come back as messages, while an empty optional means
 * there is nothing to offer.
 */
#include "platform/plugins/updater/update_manifest.h"

#include <charconv>
#include <vector>

#include <sodium.h>

#include "logging/try.h"

namespace platform::plugins {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::size_t key_id_bytes = 16;

std::expected<std::string, std::string> base64_decode(std::string_view text, const char* what) {
  // Decoded data is never longer than its Base64 text, so a buffer of the input's size is enough:
  // 64 characters give 48 bytes, and the resize below drops the other 16.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // With no end pointer passed, libsodium fails on trailing characters it cannot decode instead of
  // stopping quietly in front of them.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(std::string(what) + " is not valid Base64");
  out.resize(length);
  return out;
}

// "v1.2.3-beta.4+x" becomes numbers {1, 2, 3} and prerelease {"beta", "4"}; an empty prerelease
// list marks a full release.
struct Version {
  std::vector<long long> numbers;
  std::vector<std::string> prerelease;
};

std::expected<Version, std::string> parse_version(std::string_view text) {
  std::string_view original = text;
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Cut before the search for a hyphen, so that "1.0+a-b" is not taken for a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);  // build data
  Version v;
  std::string_view core = text.substr(0, text.find('-'));
  if (core.size() < text.size()) {
    std::string_view pre = text.substr(core.size() + 1);
    std::size_t start = 0;
    // The `<=` keeps an empty last part: "1.0-" yields one empty identifier and so still counts as
    // a pre-release.
    while (start <= pre.size()) {
      std::size_t dot = pre.find('.', start);
      if (dot == std::string_view::npos) dot = pre.size();
      v.prerelease.emplace_back(pre.substr(start, dot - start));
      start = dot + 1;
    }
  }
  std::size_t start = 0;
  // Here the extra round makes empty text and a trailing dot fail, since both leave an empty part.
  while (start <= core.size()) {
    std::size_t dot = core.find('.', start);
    if (dot == std::string_view::npos) dot = core.size();
    long long n = 0;
    auto part = core.substr(start, dot - start);
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // from_chars stops at the first character it cannot use, so "2x" is caught by comparing the
    // end; a number too large for long long sets ec. No minus sign can get here, because core ends
    // at the first hyphen.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      return std::unexpected("\"" + std::string(original) + "\" is not a version");
    v.numbers.push_back(n);
    start = dot + 1;
  }
  return v;
}

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::expected<UpdateKey, std::string> decode_update_key(std::string_view base64) {
  auto bytes = TRY(base64_decode(base64, "the update key"));
  if (bytes.size() != key_id_bytes + crypto_sign_PUBLICKEYBYTES)
    return std::unexpected("the update key holds " + std::to_string(bytes.size()) + " bytes instead of 48");
  return UpdateKey{bytes.substr(0, key_id_bytes), bytes.substr(key_id_bytes)};
}

std::expected<std::string, std::string> verify_signed_manifest(std::string_view file, const UpdateKey& key) {
  if (sodium_init() < 0) return std::unexpected(std::string("cannot start libsodium"));
  // With exceptions turned off, broken JSON gives a discarded value, which fails the is_object
  // test below.
  Json envelope = Json::parse(file, nullptr, false);
  if (!envelope.is_object() || !envelope.contains("manifest") || !envelope["manifest"].is_string() ||
      !envelope.contains("signature") || !envelope["signature"].is_string())
    return std::unexpected(std::string("the update manifest is not a signed manifest"));
  auto manifest = TRY(base64_decode(envelope["manifest"].get<std::string>(), "the update manifest"));
  auto signature = TRY(base64_decode(envelope["signature"].get<std::string>(), "the update signature"));
  if (signature.size() != key_id_bytes + crypto_sign_BYTES)
    return std::unexpected(std::string("the update signature has the wrong length"));
  // Compared ahead of the signature so that a manifest for another key gets its own message.
  if (signature.compare(0, key_id_bytes, key.id) != 0)
    return std::unexpected(std::string("the update manifest was signed with another key"));
  // libsodium reads 64 signature bytes and 32 key bytes from bare pointers, so it relies on the
  // length check above and on a key made by decode_update_key.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data() + key_id_bytes),
                                  reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                                  reinterpret_cast<const unsigned char*>(key.public_key.data())) != 0)
    return std::unexpected(std::string("the update manifest's signature is not valid"));
  return manifest;
}

std::expected<int, std::string> compare_versions(std::string_view a_text, std::string_view b_text) {
  auto a = TRY(parse_version(a_text));
  auto b = TRY(parse_version(b_text));
  for (std::size_t i = 0; i < std::max(a.numbers.size(), b.numbers.size()); ++i) {
    // Missing numbers count as 0, which makes "1.2" equal to "1.2.0".
    long long x = i < a.numbers.size() ? a.numbers[i] : 0;
    long long y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    if (x == y) continue;
    // Digit strings without leading zeros order by length first, so "9" comes before "10" with no
    // conversion that could overflow.
    if (all_digits(x) && all_digits(y)) return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
    if (all_digits(x) != all_digits(y)) return all_digits(x) ? -1 : 1;
    return x < y ? -1 : 1;
  }
  // All shared parts are equal here, so the longer list is the later version: "beta" precedes
  // "beta.1".
  if (a.prerelease.size() != b.prerelease.size()) return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
  return 0;
}

std::expected<std::optional<AvailableUpdate>, std::string> read_update(std::string_view manifest,
                                                                       const std::string& current,
                                                                       const std::string& target,
                                                                       bool allow_downgrades) {
  Json json = Json::parse(manifest, nullptr, false);
  if (!json.is_object() || !json.contains("version") || !json["version"].is_string())
    return std::unexpected(std::string("the update manifest has no version"));
  std::string version = json["version"];
  int order = TRY(compare_versions(version, current));
  // An equal version is no offer even when downgrades are allowed.
  if (order == 0 || (order < 0 && !allow_downgrades)) return std::nullopt;
  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object() || !platforms->contains(target)) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = json.find(key);
    // The date and notes are optional: a missing or non-string value becomes an empty optional,
    // not an error.
    return it != json.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
  };
  return AvailableUpdate{version, text("pub_date"), text("notes"), json};
}

}  // namespace platform::plugins
