/*
 * Answers a web view's permission requests by their kind and the address of the page on view. The
 * signal handler sorts the request into a PermissionKind, puts it to media_permission_allowed, and
 * allows or denies it at once, logging either outcome. Autoplay goes another way, through a
 * policies object handed to the caller.
 */
#include "platform/desktop/windows/media_policy.h"

#include "logging/log.h"
#include "platform/desktop/schemes/app_scheme.h"
#include "platform/desktop/windows/navigation_policy.h"

namespace platform::desktop {
namespace {

// The order of the tests matters: a request for camera and microphone together matches video
// before audio, so it counts as VideoCapture and is refused whole.
PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::ScreenCapture;
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::VideoCapture;
    if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::AudioCapture;
    return PermissionKind::Other;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::DeviceInfo;
  return PermissionKind::Other;
}

const char* describe(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::AudioCapture:
      return "audio capture";
    case PermissionKind::VideoCapture:
      return "video capture";
    case PermissionKind::ScreenCapture:
      return "screen capture";
    case PermissionKind::DeviceInfo:
      return "capture device list";
    case PermissionKind::Other:
      break;
  }
  return "permission";
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  const PermissionKind kind = kind_of(request);
  static auto log = logging::get("platform::desktop::media_policy");
  // A view with no address is judged as an empty string, which fails the origin test, so the
  // granted branch logs a non-null uri.
  if (media_permission_allowed(kind, uri ? uri : "")) {
    log->info("Granted {} to {}", describe(kind), uri);
    webkit_permission_request_allow(request);
    return TRUE;
  }
  log->warn("Refused {} request from {} ({})", describe(kind), uri ? uri : "(no page)", G_OBJECT_TYPE_NAME(request));
  webkit_permission_request_deny(request);
  // TRUE marks the request as handled after a refusal too, which stops the signal's default
  // handler from running.
  return TRUE;
}

}  // namespace

bool media_permission_allowed(PermissionKind kind, std::string_view page_uri) {
  // The page itself, not a frame that merely inherits its origin (about:blank, blob:).
  if (!page_uri.starts_with(app_origin) || !same_origin(page_uri)) return false;
  // Listing the granted kinds means one added to the enum later is refused until it is named here.
  return kind == PermissionKind::AudioCapture || kind == PermissionKind::DeviceInfo;
}

WebKitWebsitePolicies* new_autoplay_policies() {
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

void apply_media_permissions(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace platform::desktop
