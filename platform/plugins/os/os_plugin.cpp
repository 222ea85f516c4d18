/*
 * Answers questions about the system the program runs on. The machine and kernel release are read
 * once, when the plugin is made, and copied into their handlers; the locale is looked up on each
 * call. The other operations return constants.
 */
#include "platform/plugins/os/os_plugin.h"

#include <sys/utsname.h>

#include <glib.h>

namespace platform::plugins {

using desktop::Json;
using desktop::PluginCall;
using desktop::Reply;

Json locale_tag(const std::string& posix_locale) {
  // Cuts the encoding and modifier: "de_DE@euro" becomes "de_DE". With neither mark the whole text
  // is kept.
  std::string tag = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  // Tested after the cut, so "C.UTF-8" also gives null.
  if (tag.empty() || tag == "C" || tag == "POSIX") return nullptr;
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

namespace {

// Folds the 32-bit names into families, so "i686" gives "x86" and "armv7l" gives "arm". Others,
// such as "x86_64" and "aarch64", pass through unchanged.
std::string arch_name(const std::string& machine) {
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "x86";
  if (machine.starts_with("armv")) return "arm";
  return machine;
}

Json current_locale() {
  // The first entry is the most specific of LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
  const gchar* const* names = g_get_language_names();
  return names && names[0] ? locale_tag(names[0]) : Json(nullptr);
}

}  // namespace

std::unique_ptr<desktop::Plugin> make_os_plugin() {
  auto plugin = std::make_unique<desktop::Plugin>("os");
  // Zeroed first, so the strings are empty if uname fails.
  struct utsname uts {};
  ::uname(&uts);
  std::string machine = uts.machine;
  std::string release = uts.release;
  plugin->handle("platform", [](const PluginCall&, Reply reply) { reply.resolve("linux"); });
  plugin->handle("os_type", [](const PluginCall&, Reply reply) { reply.resolve("linux"); });
  plugin->handle("family", [](const PluginCall&, Reply reply) { reply.resolve("unix"); });
  plugin->handle("arch", [machine](const PluginCall&, Reply reply) { reply.resolve(arch_name(machine)); });
  plugin->handle("version", [release](const PluginCall&, Reply reply) { reply.resolve(release); });
  plugin->handle("locale", [](const PluginCall&, Reply reply) { reply.resolve(current_locale()); });
  plugin->handle("exe_extension", [](const PluginCall&, Reply reply) { reply.resolve(""); });
  return plugin;
}

}  // namespace platform::plugins
