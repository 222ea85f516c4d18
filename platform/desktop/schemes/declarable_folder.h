#pragma once
// Whether a folder may become the local-file scheme's declared folder (local_file_scope.h): the
// recordings folder the user chose, named by its real path. Links and ".." are resolved first, so
// no spelling of a folder changes the answer. The root, the system's own trees (/etc, /usr, /proc,
// /var, …) and the folders above the user's home (which hold other users' homes) are refused:
// declaring one would let a page read every file the program can.
//
//   declarable_folder("/home/me/Recordings", "/home/me");   // "/home/me/Recordings"
//   declarable_folder("/tmp/x/../..", "/home/me").error();  // "… is the root folder …"
#include <expected>
#include <filesystem>
#include <string>

namespace platform::desktop {

// The folder's real path, or why it is refused. `home` is the user's home folder (empty: unknown).
std::expected<std::filesystem::path, std::string> declarable_folder(const std::filesystem::path& folder,
                                                                    const std::filesystem::path& home);

}  // namespace platform::desktop
