#pragma once
// Where the application keeps its files, named after the identifier "com.voxquill.app" inside the
// XDG base directories:
//
//   data    $XDG_DATA_HOME/com.voxquill.app    (default ~/.local/share/com.voxquill.app)
//   config  $XDG_CONFIG_HOME/com.voxquill.app  (default ~/.config/com.voxquill.app)
//   cache   $XDG_CACHE_HOME/com.voxquill.app   (default ~/.cache/com.voxquill.app)
//   log     $XDG_STATE_HOME/com.voxquill.app/logs (default ~/.local/state/com.voxquill.app/logs;
//           the base-directory rules put logs with the state that outlives a restart but is
//           not worth backing up)
//   temp    $TMPDIR, else /tmp
//
// An XDG variable that is unset, empty or relative is ignored, as the base-directory rules ask.
// The home folder is $HOME when it is absolute, else the password database's entry. Nothing is
// created here; callers create what they write into.
#include <filesystem>
#include <optional>
#include <string_view>

namespace voxquill_lib::app {

inline constexpr std::string_view app_identifier = "com.voxquill.app";

std::optional<std::filesystem::path> home_dir();
std::filesystem::path data_dir();
std::filesystem::path config_dir();
std::filesystem::path cache_dir();
std::filesystem::path log_dir();
std::filesystem::path temp_dir();

}  // namespace voxquill_lib::app
