/*
 * Checks which addresses count as the application's own origin, from a table of address and
 * expected answer.
 */
#include <gtest/gtest.h>

#include "platform/desktop/windows/navigation_policy.h"

namespace {

TEST(NavigationPolicy, OnlyTheApplicationsOwnOriginIsSameOrigin) {
  const std::pair<const char*, bool> cases[] = {
      {"voxquill://localhost", true},
      {"voxquill://localhost/", true},
      {"voxquill://localhost/settings?tab=1#x", true},
      {"voxquill://localhost?x", true},
      {"voxquill://localhost#top", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:voxquill://localhost/3f1c", true},
      {"voxquill://localhost.evil.example/", false},
      {"voxquill://localhostx", false},
      {"voxquill://other/", false},
      {"voxquill-asset://localhost/etc/passwd", false},
      {"https://example.invalid/", false},
      {"blob:https://example.invalid/3f1c", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(platform::desktop::same_origin(uri), expected) << uri;
}

}  // namespace
