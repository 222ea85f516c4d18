#include "recorder/take_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/log.h"

namespace voxquill_lib::recorder {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = logging::get("voxquill_lib::recorder::take_marker");
  return log;
}

constexpr std::string_view kSuffix = ".take";

}  // namespace

std::filesystem::path TakeMarker::path_for(const std::filesystem::path& folder, std::string_view recording_id) {
  std::string name = ".";
  name.append(recording_id);
  name.append(kSuffix);
  return folder / name;
}

std::optional<std::string> TakeMarker::id_of(std::string_view file_name) {
  if (file_name.size() <= 1 + kSuffix.size() || file_name.front() != '.' || !file_name.ends_with(kSuffix))
    return std::nullopt;
  return std::string(file_name.substr(1, file_name.size() - 1 - kSuffix.size()));
}

void TakeMarker::open(const std::filesystem::path& folder, const std::string& recording_id) {
  close();
  auto path = path_for(folder, recording_id);
  // An empty file is enough; no flush to disk: a killed process loses nothing the kernel holds,
  // and the take's start must not wait on the disk.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    logger()->warn("Cannot mark the take in progress at {}: {}", path.string(), std::strerror(errno));
    return;
  }
  ::close(fd);
  path_ = std::move(path);
  id_ = recording_id;
}

void TakeMarker::close() {
  if (path_) {
    std::error_code ignored;
    std::filesystem::remove(*path_, ignored);
  }
  path_.reset();
  id_.reset();
}

}  // namespace voxquill_lib::recorder
