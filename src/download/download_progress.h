#pragma once
// The payload of every model-download progress event.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace voxquill_lib::download {

struct DownloadProgress {
  std::uint32_t progress = 0;          // whole percent of the declared length; 0 without one
  std::uint64_t downloaded_bytes = 0;  // received and written so far
  std::uint64_t total_bytes = 0;       // declared length, 0 when none was declared

  // {"progress", "downloaded_bytes", "total_bytes"}, in that order.
  nlohmann::ordered_json to_json() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["progress"] = progress;
    j["downloaded_bytes"] = downloaded_bytes;
    j["total_bytes"] = total_bytes;
    return j;
  }
  bool operator==(const DownloadProgress&) const = default;
};

}  // namespace voxquill_lib::download
