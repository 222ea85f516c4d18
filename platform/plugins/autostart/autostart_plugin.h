#pragma once
// "autostart": starting the program when the user logs in, through an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<app id>.desktop that runs the program with no extra arguments.
// Runs on the blocking pool.
//   enable      → null; writes the entry (atomically), replacing one that was switched off
//   disable     → null; removes the entry (none is fine)
//   is_enabled  → boolean; false too for an entry marked Hidden=true or
//                 X-GNOME-Autostart-enabled=false (switched off in the desktop's own settings)
#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

struct AutostartEntry {
  std::string app_id;             // the entry's file name without ".desktop"
  std::string name;               // shown in the desktop's start-up settings
  std::filesystem::path program;  // what to run
};

std::unique_ptr<desktop::Plugin> make_autostart_plugin(AutostartEntry entry);

// The Exec value that runs `program` with no arguments, quoted per the desktop-entry rules.
std::string desktop_exec_value(const std::string& program);

}  // namespace platform::plugins
