/*
 * Keeps API keys in the desktop's secret service through libsecret, one item for each permitted
 * key name. Reading, storing and deleting follow one path: the name is checked first, then a
 * synchronous libsecret call runs, and a GError is classified as a missing service or a failed
 * operation. The calls block their thread until the service answers, so they do not belong on the
 * interface thread.
 */
#include "platform/secrets/credential_store.h"

#include <algorithm>
#include <memory>

#include <libsecret/secret.h>

#include "logging/log.h"

namespace platform::secrets {
namespace {

// Items are found by schema name and the "key" attribute together, so changing either would leave
// stored keys unfindable. The entry with the null name ends the attribute list.
const SecretSchema* api_key_schema() {
  static const SecretSchema schema = {
      "com.voxquill.app.ApiKey",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A missing bus or a service nobody provides means "no credential store here"; anything else
// is a failure of a service that exists.
SecretError classify(const GError* error, std::string_view operation, std::string_view key) {
  // Error codes mean something only within their domain, so the domain is tested first.
  bool unavailable = error->domain == G_DBUS_ERROR &&
                     (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                      error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER ||
                      error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_FILE_NOT_FOUND ||
                      error->code == G_DBUS_ERROR_TIMEOUT || error->code == G_DBUS_ERROR_NO_REPLY);
  // Each G_IO_ERROR counts as unavailable, whatever its code.
  unavailable = unavailable || (error->domain == G_IO_ERROR);
  auto kind = unavailable ? SecretError::Kind::Unavailable : SecretError::Kind::Failed;
  std::string message = std::string(unavailable ? "No credential store is available" : "The credential store refused") +
                        " to " + std::string(operation) + " \"" + std::string(key) + "\": " + error->message;
  // Logs the key's name and the service's message; the secret itself is not passed to this
  // function.
  logging::get("platform::secrets::credential_store")->warn("{}", message);
  return {kind, std::move(message)};
}

// Runs before each service call, so a name outside the fixed list never gets there.
std::expected<void, SecretError> check_key(std::string_view key) {
  if (CredentialStore::is_key_name(key)) return {};
  return std::unexpected(
      SecretError{SecretError::Kind::UnknownKey, "Unknown API key name \"" + std::string(key) + "\""});
}

}  // namespace

bool CredentialStore::is_key_name(std::string_view key) {
  return std::ranges::find(key_names, key) != key_names.end();
}

std::expected<std::optional<std::string>, SecretError> CredentialStore::get(std::string_view key) const {
  if (auto ok = check_key(key); !ok) return std::unexpected(ok.error());
  // A string_view need not end in a null character, which the C interface requires, hence the
  // copy.
  std::string k(key);
  // GLib requires an error pointer to be null before the call; ErrorPtr then frees whatever was
  // set on each way out.
  GError* raw = nullptr;
  gchar* value = secret_password_lookup_sync(api_key_schema(), nullptr, &raw, "key", k.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify(error.get(), "read", key));
  // Null without an error means that nothing is stored under this name: a success with an empty
  // optional.
  if (!value) return std::optional<std::string>();
  std::string out(value);
  secret_password_free(value);  // wipes the copy libsecret made
  return std::optional<std::string>(std::move(out));
}

std::expected<void, SecretError> CredentialStore::set(std::string_view key, std::string_view value) const {
  if (auto ok = check_key(key); !ok) return ok;
  std::string k(key);
  std::string v(value);
  std::string label = "VoxQuill " + k;
  GError* raw = nullptr;
  // An item with the same attributes is replaced, so storing a key twice leaves one item with the
  // newer value.
  gboolean stored = secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                                               nullptr, &raw, "key", k.c_str(), nullptr);
  std::fill(v.begin(), v.end(), '\0');
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify(error.get(), "store", key));
  // Covers a refusal that came without a GError, which would otherwise pass for success.
  if (!stored)
    return std::unexpected(SecretError{SecretError::Kind::Failed, "The credential store did not keep \"" + k + "\""});
  return {};
}

std::expected<void, SecretError> CredentialStore::remove(std::string_view key) const {
  if (auto ok = check_key(key); !ok) return ok;
  std::string k(key);
  GError* raw = nullptr;
  // The result is ignored on purpose: it is false when nothing matched, so deleting an absent key
  // succeeds and only a GError counts as failure.
  secret_password_clear_sync(api_key_schema(), nullptr, &raw, "key", k.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(classify(error.get(), "delete", key));
  return {};
}

}  // namespace platform::secrets
