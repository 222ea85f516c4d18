/*
 * Runs the credential store against a real keyring on a session bus, first directly and then
 * through the plugin operations built on it. The keyring outlives each test, so the fixture
 * empties every known key before a test starts, and the tests rely on that clean state. Failures
 * come back as values: the store reports a kind, the plugin a JSON object with a name.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/plugins/secrets/secrets_plugin.h"
#include "platform/secrets/credential_store.h"

namespace {

using platform::desktop::Json;
using platform::desktop::PluginCall;
using platform::desktop::Reply;
using platform::desktop::ReplyValue;
using platform::secrets::CredentialStore;
using platform::secrets::SecretError;

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* keyring = std::getenv("VOXQUILL_TEST_KEYRING");
    // A fatal failure in SetUp keeps the test body from running, so without the private services
    // no test goes on to write or delete keys.
    ASSERT_TRUE(bus && *bus) << "needs the private session bus of tests/services/20-dbus.sh";
    ASSERT_TRUE(keyring && std::string(keyring) == "1") << "needs the keyring daemon of tests/services/25-keyring.sh";
    for (auto key : CredentialStore::key_names) ASSERT_TRUE(store.remove(key));
  }

  CredentialStore store;
};

TEST_F(CredentialStoreTest, EveryKeyRoundTripsAndIsRemoved) {
  for (auto key : CredentialStore::key_names) {
    // The non-ASCII ending shows that UTF-8 bytes survive the round trip.
    std::string value = "secret-for-" + std::string(key) + "-ü✓";
    ASSERT_TRUE(store.set(key, value)) << key;
  }
  for (auto key : CredentialStore::key_names) {
    auto value = store.get(key);
    ASSERT_TRUE(value) << value.error().message;
    // Two layers: the outer result says whether the lookup worked, the inner optional whether a
    // secret is stored. An absent key is a success with an empty optional.
    ASSERT_TRUE(value->has_value()) << key;
    EXPECT_EQ(**value, "secret-for-" + std::string(key) + "-ü✓");
  }
  // Keys are stored separately: overwriting one leaves the others.
  ASSERT_TRUE(store.set("apiKeys.groq", "second"));
  EXPECT_EQ(**store.get("apiKeys.groq"), "second");
  EXPECT_EQ(**store.get("apiKeys.openai"), "secret-for-apiKeys.openai-ü✓");

  ASSERT_TRUE(store.remove("apiKeys.groq"));
  auto gone = store.get("apiKeys.groq");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  EXPECT_TRUE(store.remove("apiKeys.groq")) << "removing an absent key succeeds";
}

TEST_F(CredentialStoreTest, RefusesNamesOutsideTheNineKeys) {
  // Names must match exactly: a trailing space is enough to be refused, and so is the empty name.
  // Reading is refused like writing, instead of reporting the key as absent.
  for (std::string_view key : {"apiKeys.unknown", "", "apiKeys.openai ", "recording.method"}) {
    auto stored = store.set(key, "x");
    ASSERT_FALSE(stored) << key;
    EXPECT_EQ(stored.error().kind, SecretError::Kind::UnknownKey);
    EXPECT_FALSE(store.get(key));
  }
}

// The plugin's operations as the pages call them (without an application they run in place).
ReplyValue call(const platform::desktop::Plugin& plugin, const std::string& op, Json args) {
  // Starts as an error, so an operation that never replies shows up as a failure. The reply
  // callback refers to this local, so the answer must arrive before the function returns.
  ReplyValue result = std::unexpected(Json("no answer"));
  PluginCall c{"secrets", op, std::move(args), "main", nullptr};
  (*plugin.find(op))(c, Reply(op, [&](ReplyValue v) { result = std::move(v); }));
  return result;
}

TEST_F(CredentialStoreTest, PluginOperations) {
  auto plugin = platform::plugins::make_secrets_plugin();
  // SetUp removed the key, so the first get answers null, just as it does after the delete.
  EXPECT_EQ(call(*plugin, "get", {{"key", "apiKeys.mistral"}}).value(), Json(nullptr));
  EXPECT_EQ(call(*plugin, "set", {{"key", "apiKeys.mistral"}, {"value", "m-123"}}).value(), Json(nullptr));
  EXPECT_EQ(call(*plugin, "get", {{"key", "apiKeys.mistral"}}).value(), Json("m-123"));
  EXPECT_EQ(call(*plugin, "delete", {{"key", "apiKeys.mistral"}}).value(), Json(nullptr));
  EXPECT_EQ(call(*plugin, "get", {{"key", "apiKeys.mistral"}}).value(), Json(nullptr));

  auto unknown = call(*plugin, "set", {{"key", "apiKeys.nope"}, {"value", "sk-do-not-echo"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error()["name"], "UnknownKey");
  // The error may end up in front of a page or in a log, so the refused secret must not appear
  // anywhere in it.
  EXPECT_EQ(unknown.error().dump().find("sk-do-not-echo"), std::string::npos);

  // The key is valid here, so the refusal is about the value not being a string.
  auto bad = call(*plugin, "set", {{"key", "apiKeys.openai"}, {"value", 5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error()["name"], "InvalidArgument");
}

}  // namespace
