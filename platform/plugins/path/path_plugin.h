#pragma once
// "path": the application's and the user's folders, and pure operations on POSIX path texts
// (nothing on disk is read, except resolve's current folder).
//   resolve_directory {directory: number, path?} → the folder (system/base_directory.h), with
//                                  `path` below it when given (relative, no "..")
//   join {paths: [string]}         → the parts joined with "/" and normalised; a later absolute
//                                  part does not restart the path, so join(dir, name) stays in dir
//   normalize {path}               → "." and ".." resolved by text, repeated and trailing "/"
//                                  dropped; "" gives "."
//   resolve {paths: [string]}      → absolute: from the last absolute part (else the current
//                                  folder) on, normalised
//   basename {path, ext?}          → the last name, without the suffix `ext` when it ends with it
//   dirname {path}                 → everything before the last name ("." for a bare name)
//   extname {path}                 → the extension without its dot ("a.tar.gz" → "gz")
//   is_absolute {path}             → boolean
// basename, dirname and extname reject a path that has no such part ("/", ".bashrc" for extname).
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/system/base_directory.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_path_plugin(system::AppDirectories directories);

}  // namespace platform::plugins
