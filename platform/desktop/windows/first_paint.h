#pragma once
// Waiting for a web view's page to show something, for work that should not compete with the
// page's first paint for its web process.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>

namespace platform::desktop {

// Calls `then` once, after `view`'s current load has finished and its page has had text on screen
// for a frame, or once the page has run `cap` after its load without showing any, or when the
// page cannot answer (a failed load, a view going away while waiting for the page). A view
// destroyed before its load finishes never calls. Main thread.
void when_first_painted(WebKitWebView* view, std::chrono::milliseconds cap, std::function<void()> then);

}  // namespace platform::desktop
