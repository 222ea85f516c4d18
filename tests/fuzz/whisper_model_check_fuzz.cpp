// Any bytes as a whisper.cpp model file, through the check that stands before whisper.cpp's loader.
// The file lives in memory (a memfd) and is rewritten for each input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/whisper/whisper_model_file_check.h"

namespace {
int model_fd = -1;
std::string model_path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  model_fd = ::memfd_create("whisper-model", 0);
  if (model_fd < 0) __builtin_trap();
  model_path = "/proc/self/fd/" + std::to_string(model_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(model_fd, 0) != 0) __builtin_trap();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(model_fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  (void)sonorel::engines::whisper::check_whisper_model_file(model_path);
  return 0;
}
