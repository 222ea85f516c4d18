#include <gtest/gtest.h>

#include "platform/secrets/credential_store.h"

namespace {

using platform::secrets::CredentialStore;
using platform::secrets::SecretError;

// No secret service: every operation fails as "unavailable" (so the interface keeps keys in
// memory), and the error never carries the value.
TEST(CredentialStoreUnavailable, EveryOperationReportsUnavailable) {
  CredentialStore store;
  auto stored = store.set("apiKeys.openai", "sk-never-shown");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, SecretError::Kind::Unavailable) << stored.error().message;
  EXPECT_EQ(stored.error().message.find("sk-never-shown"), std::string::npos);

  auto read = store.get("apiKeys.openai");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, SecretError::Kind::Unavailable);
  auto removed = store.remove("apiKeys.openai");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, SecretError::Kind::Unavailable);
}

}  // namespace
