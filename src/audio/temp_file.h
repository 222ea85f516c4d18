#pragma once
// A named file in the system temporary directory (".tmp" + six random characters + suffix),
// created exclusively with mode 0600 and removed when the owner goes away.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace voxquill_lib::audio {

class TempFile {
 public:
  static std::expected<TempFile, std::string> create(std::string_view suffix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  // Writes all of `bytes` at the current position.
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void release();

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace voxquill_lib::audio
