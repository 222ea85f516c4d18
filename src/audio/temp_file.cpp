/*
 * Ties a file on disk to the lifetime of one object: create() makes and opens it, write_all()
 * fills it, and release() closes and deletes it. The destructor and move assignment both go
 * through release(). A moved-from object holds neither descriptor nor path, so its own release()
 * does nothing.
 */
#include "audio/temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/system/fd_io.h"

namespace voxquill_lib::audio {

std::expected<TempFile, std::string> TempFile::create(std::string_view suffix) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(ec.message());
  std::string pattern = (dir / ".tmpXXXXXX").string();
  pattern.append(suffix);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemps overwrites the six X characters in place, hence the writable, NUL-terminated copy,
  // and finds them by the suffix length (4 for ".wav"). The final path is therefore read back from
  // name, not pattern.
  int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  return TempFile(std::filesystem::path(name.data()), fd);
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.fd_ = -1;
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() {
  release();
}

void TempFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
  }
}

std::expected<void, std::string> TempFile::write_all(std::span<const std::uint8_t> bytes) {
  if (auto written = platform::system::write_all(fd_, std::as_bytes(bytes)); !written)
    return std::unexpected(std::string(std::strerror(written.error())));
  return {};
}

}  // namespace voxquill_lib::audio
