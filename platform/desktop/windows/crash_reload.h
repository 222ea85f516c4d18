#pragma once
// A window's page holds its whole interface (the main window's holds the dictation pipeline), so a
// web process that dies is reported in the log and the page loaded again, unless it died within
// `min_interval` of the last such load: a page that kills its process at once is left dead rather
// than reloaded in a loop. A process ended on purpose (webkit_web_view_terminate_web_process) is
// logged only.
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace platform::desktop {

void reload_when_web_process_dies(WebKitWebView* view, std::string label,
                                  std::chrono::seconds min_interval = std::chrono::seconds(10));

}  // namespace platform::desktop
