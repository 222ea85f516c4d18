#pragma once
// What the web views may do with media: sound plays without a user gesture (cues follow the
// trigger key and global shortcuts, never a click in the page), and only the application's own
// page may capture audio. Camera, screen, geolocation and every other request are refused.
#include <webkit2/webkit2.h>

#include <string_view>

namespace platform::desktop {

enum class PermissionKind {
  AudioCapture,   // getUserMedia({audio: true})
  VideoCapture,   // a camera, alone or with a microphone
  ScreenCapture,  // getDisplayMedia
  DeviceInfo,     // labels and ids of the capture devices (choosing the microphone)
  Other,          // geolocation, notifications, pointer lock, storage access, …
};

// Whether a request of `kind` from a page at `page_uri` is granted.
bool media_permission_allowed(PermissionKind kind, std::string_view page_uri);

// Website policies that let media play without a gesture; the caller owns the reference and
// passes it as the web view's construct-only "website-policies".
WebKitWebsitePolicies* new_autoplay_policies();

// Answers `view`'s permission requests by media_permission_allowed.
void apply_media_permissions(WebKitWebView* view);

}  // namespace platform::desktop
