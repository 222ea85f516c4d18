/*
 * Checks a pure yes-or-no decision: given the kind of permission and the address of the asking
 * page, may it be granted? A single table drives the test, so a new rule or address form needs
 * just another row.
 */
#include <gtest/gtest.h>

#include "platform/desktop/windows/media_policy.h"

namespace {

using platform::desktop::media_permission_allowed;
using platform::desktop::PermissionKind;

TEST(MediaPolicy, OnlyTheAppsOwnPageMayCaptureAudio) {
  struct Case {
    PermissionKind kind;
    const char* page;
    bool allowed;
  } cases[] = {
      {PermissionKind::AudioCapture, "voxquill://localhost/", true},
      {PermissionKind::AudioCapture, "voxquill://localhost/settings/recording?x#y", true},
      {PermissionKind::DeviceInfo, "voxquill://localhost/", true},
      {PermissionKind::VideoCapture, "voxquill://localhost/", false},
      {PermissionKind::ScreenCapture, "voxquill://localhost/", false},
      {PermissionKind::Other, "voxquill://localhost/", false},
      // Other origins, look-alikes and pages that only inherit an origin.
      {PermissionKind::AudioCapture, "https://example.invalid/", false},
      {PermissionKind::AudioCapture, "voxquill://localhost.evil.example/", false},
      {PermissionKind::AudioCapture, "voxquill-asset://localhost/x.html", false},
      {PermissionKind::AudioCapture, "about:blank", false},
      {PermissionKind::AudioCapture, "blob:voxquill://localhost/3f1c", false},
      {PermissionKind::AudioCapture, "", false},
      {PermissionKind::DeviceInfo, "https://example.invalid/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(media_permission_allowed(c.kind, c.page), c.allowed) << static_cast<int>(c.kind) << " " << c.page;
}

}  // namespace
