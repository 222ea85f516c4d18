#pragma once
// "os": what system the program runs on, from uname(2) and the locale settings. The interface
// reads `platform` to choose its shortcut defaults and skip the checks that only macOS needs.
//   platform       → "linux"
//   os_type        → "linux"
//   family         → "unix"
//   arch           → "x86_64", "aarch64", "x86", "arm", ... (the machine uname reports)
//   version        → the kernel release, e.g. "6.1.0-18-amd64"
//   locale         → the user's language as a BCP 47 tag ("en-US"), null for the C locale
//   exe_extension  → "" (programs carry no extension here)
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_os_plugin();

// "en_US.UTF-8" → "en-US", "sr_RS@latin" → "sr-RS"; null for "C", "POSIX" and "".
desktop::Json locale_tag(const std::string& posix_locale);

}  // namespace platform::plugins
