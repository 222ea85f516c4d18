/*
 * Checks the sending of keys against private X servers: finding a key's code by its symbol,
 * refusing to start where it could not work, and noticing a server that has gone. Each test starts
 * its own server, so none depends on the user's display or keyboard map.
 */
#include "platform/input/key_synthesizer.h"

#include <gtest/gtest.h>

#include "private_xvfb.h"

namespace {

using namespace platform::input;
using voxquill_test::PrivateXvfb;

TEST(KeySynthesizer, ResolvesKeysBySymbolInTheServersMap) {
  PrivateXvfb server;
  ASSERT_TRUE(server.ok()) << server.error();
  auto keys = KeySynthesizer::create(server.display());
  ASSERT_TRUE(keys.has_value()) << keys.error();
  // The default map of the X server: never the raw key codes of another platform (9 is Escape).
  EXPECT_EQ((*keys)->keycode_for(keysym::kLowerV), 55);
  EXPECT_EQ((*keys)->keycode_for(keysym::kReturn), 36);
  EXPECT_EQ((*keys)->keycode_for(keysym::kControlL), 37);
  EXPECT_EQ((*keys)->keycode_for(keysym::kXF86WakeUp), 151);
  // A symbol that no key carries is an error, and press hands on that same error instead of
  // sending some other key.
  auto none = (*keys)->keycode_for(0x10fffff0);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ((*keys)->press(0x10fffff0), std::unexpected(none.error()));
  EXPECT_TRUE((*keys)->tap(keysym::kReturn).has_value());
  EXPECT_TRUE((*keys)->sync().has_value());
}

TEST(KeySynthesizer, FailsWithoutDisplayOrXtest) {
  auto nowhere = KeySynthesizer::create(":4999");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_NE(nowhere.error().find(":4999"), std::string::npos) << nowhere.error();

  // A server that runs but lacks the extension, so create must check for it and name it, not just
  // connect.
  PrivateXvfb bare({"-extension", "XTEST"});
  ASSERT_TRUE(bare.ok()) << bare.error();
  auto no_xtest = KeySynthesizer::create(bare.display());
  ASSERT_FALSE(no_xtest.has_value());
  EXPECT_NE(no_xtest.error().find("XTEST"), std::string::npos) << no_xtest.error();
}

TEST(KeySynthesizer, ReportsABrokenConnection) {
  auto server = std::make_unique<PrivateXvfb>();
  ASSERT_TRUE(server->ok()) << server->error();
  auto keys = KeySynthesizer::create(server->display());
  ASSERT_TRUE(keys.has_value()) << keys.error();
  // The connection was good when the object was made; the loss must show in later calls.
  server->stop();
  EXPECT_FALSE((*keys)->press(keysym::kReturn).has_value());
  EXPECT_FALSE((*keys)->sync().has_value());
}

}  // namespace
