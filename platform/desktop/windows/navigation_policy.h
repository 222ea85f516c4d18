#pragma once
// Where a web view may go: only the application's own origin (and the frames that inherit it).
// Every other navigation, and every request for a new window, is refused and logged.
#include <webkit2/webkit2.h>

#include <string_view>

namespace platform::desktop {

// True for addresses of the application's origin: app_origin itself, its paths, queries and
// fragments, about:blank and about:srcdoc, and blob: URLs made by the origin.
bool same_origin(std::string_view uri);

// Keeps `view` on the application's origin.
void apply_navigation_policy(WebKitWebView* view);

}  // namespace platform::desktop
