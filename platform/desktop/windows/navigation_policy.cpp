/*
 * Rules on a web view's navigations before they happen. Those within the application's origin, and
 * decisions of other types, return FALSE and are left to WebKit's default handling; the rest are
 * logged and ignored.
 */
#include "platform/desktop/windows/navigation_policy.h"

#include "logging/log.h"
#include "platform/desktop/schemes/app_scheme.h"

namespace platform::desktop {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A new window is refused even for an address of our own origin. The null test has to precede
  // same_origin, which builds a string_view from the pointer.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !same_origin(uri)) {
    static auto log = logging::get("platform::desktop::navigation_policy");
    log->warn("Blocked navigation to {}", uri ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool same_origin(std::string_view uri) {
  if (uri == app_origin) return true;
  if (uri.starts_with(app_origin)) {
    // The bare origin returned above, so a character exists at this index. Requiring a delimiter
    // rejects a longer host name or a port that merely begins alike.
    char next = uri[app_origin.size()];
    return next == '/' || next == '?' || next == '#';
  }
  // Frames that inherit the page's origin.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  // Drops the five characters of the prefix and judges the address inside, so "blob:" before
  // app_origin and "/id" passes on its '/'.
  if (uri.starts_with("blob:")) return same_origin(uri.substr(5));
  return false;
}

void apply_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace platform::desktop
