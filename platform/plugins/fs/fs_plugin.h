#pragma once
// "fs": files and folders for the pages. Every operation runs on the blocking pool. A path is
// absolute, or relative to `options.baseDir` (a folder number, system/base_directory.h) when
// that is given. Errors are message texts naming the path and the system's reason.
//   read_dir {path, options?}        → [{name, isDirectory, isFile, isSymlink, size, mtime}] sorted
//                                      by name; isDirectory/isFile, size and mtime (ms since 1970)
//                                      describe what a link points at (null for a dangling link)
//   read_text_file {path, options?}  → string (invalid UTF-8 replaced by U+FFFD)
//   read_file {path, options?}       → bytes
//   write_file {path, data: bytes, options?: {append?, create? (true), createNew?, mode?}}
//                                    → null; replaces the file atomically (old or new content,
//                                      never a part); a link is followed
//   mkdir {path, options?: {recursive?, mode?}} → null
//   exists {path, options?}          → boolean (a dangling link does not exist)
//   stat {path, options?}            → {isFile, isDirectory, isSymlink, size, mtime, atime,
//                                      birthtime (ms since 1970 or null), readonly, fileAttributes
//                                      (null), dev, ino, mode, nlink, uid, gid, rdev, blksize,
//                                      blocks}; links are followed
//   remove {path, options?: {recursive?}} → null; never follows a link out of the tree it removes
// The other operations the permission table names (copy_file, create, ftruncate, rename,
// truncate, write, write_text_file, read_text_file_lines, read_text_file_lines_next) answer
// "not available on this platform".
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"
#include "platform/system/base_directory.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_fs_plugin(system::AppDirectories directories);

}  // namespace platform::plugins
