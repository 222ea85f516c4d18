#pragma once
// "updater": asks the update manifest endpoint whether a newer version exists. The manifest must
// carry a valid signature of the configured key (update_manifest.h); nothing is downloaded or
// installed. Runs on the blocking pool.
//   check {headers?: [[name, value]], timeout?: ms (30000), target? ("linux-x86_64"),
//          allowDowngrades?} → null when there is no newer version, when the endpoint cannot be
//          reached (offline) or answers 204; else {rid, currentVersion, version, date, body,
//          rawJson} (date and body null when the manifest has none)
//   An answer that is not 2xx, a manifest whose signature fails or that was signed with another
//   key, and a malformed manifest are errors.
// download, install and download_and_install answer "not available on this platform".
#include <memory>
#include <string>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

struct UpdaterConfig {
  std::string endpoint;    // the manifest's address
  std::string public_key;  // 64 characters of Base64 (update_manifest.h)
  std::string current_version;
};

std::unique_ptr<desktop::Plugin> make_updater_plugin(UpdaterConfig config);

}  // namespace platform::plugins
