#pragma once
// The application's built-in configuration: identity, the two windows created at start, the
// plugin permissions of each window and the embedded interface. Nothing of it is read from
// disk at run time.
#include "platform/desktop/app/app_context.h"
#include "platform/desktop/plugin_host/permission_table.h"

#include <span>
#include <string_view>
#include <vector>

namespace voxquill_lib::app {

platform::desktop::AppIdentity app_identity();

// The updater's settings: the static update manifest's address and the key its signature must
// verify against (64 Base64 characters: a 16-byte key id, then the Ed25519 public key).
inline constexpr std::string_view update_manifest_endpoint = "https://updates.voxquill.app/latest.json";
inline constexpr std::string_view update_public_key =
    "UQ+gc80BMxGZKP/SE5AeAVVicGohFnIA6CTCPoMaUzu+k1AYmte3UWXz1BoJ/cJx";
std::vector<platform::desktop::WindowConfig> app_windows();
platform::desktop::PermissionTable app_permissions();

// Everything above plus the table of embedded assets `assets`.
platform::desktop::AppContext build_app_context(std::span<const platform::desktop::AssetEntry> assets);

}  // namespace voxquill_lib::app
