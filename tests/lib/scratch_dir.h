/*
 * Ties a uniquely named directory under the system's temporary path to an object's lifetime, with
 * two helpers that move whole files in and out as raw bytes.
 */
#pragma once
// A private folder that the test removes again.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace voxquill_test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "voxquill-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs this writable, NUL-terminated buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // With an error_code a failed removal does not throw out of the destructor, which would end
    // the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace voxquill_test
