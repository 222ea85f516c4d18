/*
 * Checks the bookkeeping of which window listens to which event: listening returns an id, and
 * removing that listener takes the same window, event and id together.
 */
#include <gtest/gtest.h>

#include "platform/desktop/ipc/event_hub.h"

namespace {

using platform::desktop::EventHub;

TEST(EventHub, DeliversOnlyToWindowsThatListen) {
  EventHub hub;
  auto a = hub.listen("main", "fn-key-down");
  auto b = hub.listen("main", "fn-key-down");
  hub.listen("transform-clipboard", "transform-clipboard-open-combobox");
  EXPECT_NE(a, b);
  // Two listeners in one window still list that window once.
  EXPECT_EQ(hub.listeners("fn-key-down"), std::vector<std::string>{"main"});
  EXPECT_TRUE(hub.listens("transform-clipboard", "transform-clipboard-open-combobox"));
  EXPECT_FALSE(hub.listens("overlay", "fn-key-down"));

  // The window keeps the event while one listener remains.
  EXPECT_TRUE(hub.unlisten("main", "fn-key-down", a));
  // An id works once; removing it again reports false and leaves the second listener in place.
  EXPECT_FALSE(hub.unlisten("main", "fn-key-down", a));
  EXPECT_TRUE(hub.listens("main", "fn-key-down"));
  EXPECT_FALSE(hub.unlisten("transform-clipboard", "fn-key-down", b));  // another window's id
  EXPECT_TRUE(hub.unlisten("main", "fn-key-down", b));
  EXPECT_TRUE(hub.listeners("fn-key-down").empty());

  // A reloaded page starts without listeners.
  hub.listen("main", "navigate-main-window");
  hub.forget("main");
  EXPECT_FALSE(hub.listens("main", "navigate-main-window"));
}

TEST(EventHub, EventNames) {
  for (auto name : {"fn-key-down", "a/b:c_d", "x", "voxquill:pipeline-started"})
    EXPECT_TRUE(EventHub::valid_name(name)) << name;
  // Refused are the empty name and names containing a space, dot, quote or non-ASCII letter.
  for (auto name : {"", "a b", "a.b", "ev\"+alert(1)+\"", "é"}) EXPECT_FALSE(EventHub::valid_name(name)) << name;
}

}  // namespace
