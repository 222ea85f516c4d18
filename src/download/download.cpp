#include "download/download.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "dispatch/command_table.h"
#include "download/http_status_text.h"
#include "logging/log.h"
#include "platform/desktop/app/app.h"
#include "platform/desktop/ipc/command_args.h"
#include "platform/http/http_client.h"
#include "platform/system/fd_io.h"
#include "platform/system/unique_fd.h"

namespace fs = std::filesystem;

namespace voxquill_lib::download {

using dispatch::CommandArgs;
using dispatch::CommandCall;
using dispatch::CommandReply;
using dispatch::Json;
using dispatch::RunMode;

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static auto log = logging::get("voxquill_lib::command");
  return log;
}

// Large reads keep the number of progress events (and write calls) down on fast links; the client
// still hands over whatever each read returned.
constexpr long kReceiveBuffer = 1024 * 1024;

// Files that a download is writing right now. A second download into the same file would
// truncate it under the first and interleave their bytes, then both would report success.
class ActiveTargets {
 public:
  bool claim(const fs::path& target) {
    std::lock_guard lock(mutex_);
    return active_.insert(target).second;
  }
  void release(const fs::path& target) {
    std::lock_guard lock(mutex_);
    active_.erase(target);
  }

 private:
  std::mutex mutex_;
  std::set<fs::path> active_;
};

ActiveTargets& active_targets() {
  static ActiveTargets targets;
  return targets;
}

class TargetClaim {
 public:
  explicit TargetClaim(fs::path target) : target_(std::move(target)), held_(active_targets().claim(target_)) {}
  ~TargetClaim() {
    if (held_) active_targets().release(target_);
  }
  TargetClaim(const TargetClaim&) = delete;
  TargetClaim& operator=(const TargetClaim&) = delete;
  bool held() const { return held_; }

 private:
  fs::path target_;
  bool held_;
};

// The body is written under a temporary name beside the target and renamed over it only once the
// whole body has arrived, so a download that fails part-way never leaves a file at the target that
// looks downloaded (the model catalogue counts a file as present from 90 % of its size), and an
// older complete file there stays as it was.
class PartialFile {
 public:
  explicit PartialFile(const fs::path& target) : target_(target) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Creates the temporary file (mode 0666 before the process mask, as the target would get).
  std::expected<void, std::string> create() {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      fs::path candidate = target_;
      candidate.replace_filename(fmt::format(".{}.{:08x}.part", target_.filename().string(), random()));
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_.reset(fd);
        path_ = std::move(candidate);
        return {};
      }
      if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
    }
    return std::unexpected(std::string(std::strerror(EEXIST)));
  }

  int fd() const { return fd_.get(); }

  // Flushes the body to disk and puts it in place of the target.
  std::expected<void, std::string> commit() {
    // Closing is where a full disk can still show up, so its answer is read here.
    if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0)
      return std::unexpected(std::string(std::strerror(errno)));
    if (::rename(path_.c_str(), target_.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    path_.clear();
    return {};
  }

 private:
  fs::path target_;
  fs::path path_;
  platform::system::UniqueFd fd_;
};

// What one download has received so far, and the progress events it owes.
struct Transfer {
  const fs::path* path = nullptr;
  const ProgressSink* on_progress = nullptr;

  std::optional<PartialFile> file;
  bool head_seen = false;
  std::string refusal;  // why a handler stopped the transfer: the command's answer

  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  std::uint32_t last_percent = 0;

  // The final response after redirects; nothing is created unless it is a success.
  bool on_head(const platform::http::ResponseHead& head) {
    head_seen = true;
    if (head.status < 200 || head.status > 299) {
      refusal = "Download failed with status: " + http_status_text(head.status);
      return false;
    }
    total = head.content_length.value_or(0);
    file.emplace(*path);
    if (auto created = file->create(); !created) {
      refusal = "Failed to create file: " + created.error();
      file.reset();
      return false;
    }
    return true;
  }

  bool on_chunk(std::span<const std::byte> bytes) {
    if (auto written = platform::system::write_all(file->fd(), bytes); !written) {
      refusal = std::string("Failed to write to file: ") + std::strerror(written.error());
      return false;
    }
    downloaded += bytes.size();
    report();
    return true;
  }

  void report() {
    if (total == 0) {
      emit({0, downloaded, 0});
      return;
    }
    double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    percent = std::clamp(percent, 0.0, 4294967295.0);
    auto whole = static_cast<std::uint32_t>(percent);
    if (whole == 100 || whole > last_percent) {
      last_percent = whole;
      emit({whole, downloaded, total});
    }
  }

  void emit(const DownloadProgress& p) {
    if (!*on_progress) return;
    try {
      (*on_progress)(p);
    } catch (...) {
      // A refused event must not stop the download.
    }
  }
};

}  // namespace

std::expected<void, std::string> download_model_file(const std::string& url, const fs::path& file_path,
                                                     const ProgressSink& on_progress) {
  logger()->info("[Downloader] Starting download from {} to {}", url, file_path.string());

  // The system reads a path or URL only up to its first NUL byte: "model.bin\0.part" would name
  // "model.bin". Refused before anything is created.
  if (file_path.native().find('\0') != std::string::npos)
    return std::unexpected(std::string("Failed to create directories: file name contained an unexpected NUL byte"));
  if (url.find('\0') != std::string::npos)
    return std::unexpected(std::string("Network request failed: URL contained an unexpected NUL byte"));

  if (file_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(file_path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("Failed to create directories: {}", ec.message()));
  }
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::absolute(file_path, ec), ec);
  if (ec) target = file_path;
  TargetClaim claim(target);
  if (!claim.held()) {
    return std::unexpected(
        fmt::format("Failed to create file: a download to {} is already running", file_path.string()));
  }

  Transfer t;
  t.path = &file_path;
  t.on_progress = &on_progress;
  platform::http::Request request = platform::http::default_request(url);
  request.receive_buffer = kReceiveBuffer;
  platform::http::Handlers handlers;
  handlers.head = [&t](const platform::http::ResponseHead& head) { return t.on_head(head); };
  handlers.chunk = [&t](std::span<const std::byte> bytes) { return t.on_chunk(bytes); };

  auto done = platform::http::perform(request, handlers);
  if (!t.refusal.empty()) return std::unexpected(t.refusal);
  if (!done) {
    // Once the response head has arrived every failure is one of the body; a body cut short is
    // a failure too, never a finished download.
    const char* what = t.head_seen ? "Error while reading chunk" : "Network request failed";
    return std::unexpected(fmt::format("{}: {}", what, done.error().message));
  }
  if (t.total > 0 && t.downloaded < t.total) {
    return std::unexpected(
        fmt::format("Error while reading chunk: the body ended after {} of {} bytes", t.downloaded, t.total));
  }
  if (auto committed = t.file->commit(); !committed)
    return std::unexpected(fmt::format("Failed to flush file: {}", committed.error()));

  logger()->info("[Downloader] Download completed successfully for {}", file_path.string());
  return {};
}

void register_download_commands(voxquill_lib::dispatch::CommandTable& table) {
  table.add("download_model_file", RunMode::Blocking, [](const CommandCall& call) -> CommandReply {
    CommandArgs args(call.command, call.args);
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    auto file_path = args.string("filePath");
    if (!file_path) return std::unexpected(file_path.error());
    auto event_id = args.string("eventId");
    if (!event_id) return std::unexpected(event_id.error());

    platform::desktop::App* app = call.app;
    const std::string& event = *event_id;
    auto result = download_model_file(*url, fs::path(*file_path), [app, &event](const DownloadProgress& p) {
      if (app) app->emit(event, p.to_json());
    });
    if (!result) return std::unexpected(Json(result.error()));
    return Json(nullptr);
  });
}

}  // namespace voxquill_lib::download
