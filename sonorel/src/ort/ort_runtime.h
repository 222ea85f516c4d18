#pragma once
// Runtime: the loaded ONNX Runtime library and the one environment every session of the process
// shares.
//
//   auto runtime = sonorel::ort::Runtime::instance();   // loads the library on first use
//   if (!runtime) return runtime.error();               // names where it looked
//
// The library is found, in this order, at $SONOREL_ONNXRUNTIME_LIB, next to the executable,
// in lib/ beside the executable or one level up, and at the path the build copied it to. It is
// loaded once and never unloaded; the environment lives as long as any session that uses it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ort/ort_api.h"
#include "ort/ort_failure.h"

namespace sonorel::ort {

class Runtime {
 public:
  static OrtResult<std::shared_ptr<const Runtime>> instance();

  // Where instance() looks for the library, in order.
  static std::vector<std::filesystem::path> library_candidates();

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const c::Api& api() const { return api_; }
  c::OrtEnv* env() const { return env_; }
  const c::OrtMemoryInfo* cpu_memory() const { return cpu_memory_; }
  c::OrtAllocator* allocator() const { return allocator_; }
  c::AppendCpuProvider append_cpu_provider() const { return append_cpu_; }
  const std::string& version() const { return version_; }
  const std::filesystem::path& library_path() const { return library_path_; }

  // Turns a non-null status into a failure and releases it.
  OrtFailure take_failure(c::OrtStatus* status) const;
  // Success for a null status, the failure otherwise.
  OrtResult<void> check(c::OrtStatus* status) const;

 private:
  Runtime() = default;

  c::Api api_{};
  c::AppendCpuProvider append_cpu_ = nullptr;
  c::OrtEnv* env_ = nullptr;
  c::OrtMemoryInfo* cpu_memory_ = nullptr;
  c::OrtAllocator* allocator_ = nullptr;
  std::string version_;
  std::filesystem::path library_path_;
};

}  // namespace sonorel::ort
