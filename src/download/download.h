#pragma once
// Streams one URL into one file, reporting progress, for the interface's model downloads.
//
//   auto ok = download_model_file(url, "/data/models/whisper/ggml-base.bin",
//                                 [&](const DownloadProgress& p) { app.emit(event_id, p.to_json()); });
//
// http and https only (also for every redirect, which is followed); the body is written as it
// arrives, never held in memory. The file is created (truncated) only once the final response
// turned out to be a success, so a 404 leaves nothing behind; a transfer that fails half-way
// leaves the partial file for the caller to judge. Two downloads into the same file at the same
// time would interleave, so the second one is refused while the first runs.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "download/download_progress.h"

namespace voxquill_lib::dispatch {
class CommandTable;
}

namespace voxquill_lib::download {

using ProgressSink = std::function<void(const DownloadProgress&)>;

// Blocks until the body is written or the first failure; the error is the message the
// interface shows. Progress: at most one call per whole percent (none at 0 %, one for every
// chunk that ends at 100 %); without a declared length one call per chunk.
std::expected<void, std::string> download_model_file(const std::string& url, const std::filesystem::path& file_path,
                                                     const ProgressSink& on_progress);

// `download_model_file` {url, filePath, eventId}: progress goes to every window as event eventId.
void register_download_commands(voxquill_lib::dispatch::CommandTable& table);

}  // namespace voxquill_lib::download
