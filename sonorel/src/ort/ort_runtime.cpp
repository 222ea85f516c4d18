/*
 * Finds, loads and binds the ONNX Runtime shared library once per process, then shares the result.
 * The first successful request walks a list of candidate paths, opens one, resolves two exported
 * functions, binds the function table and creates the environment, CPU memory description and
 * default allocator, in that order. Later requests get the same object. A failed attempt caches
 * nothing, so the next request starts over. Runtime statuses become OrtFailure values, and the
 * runtime's log records go to our logger.
 */
#include "ort/ort_runtime.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "log/logger.h"

namespace sonorel::ort {
namespace {

constexpr const char* kLibraryName = "libonnxruntime.so.1";
constexpr const char* kLibraryEnv = "SONOREL_ONNXRUNTIME_LIB";

constexpr Logger logger("sonorel::ort");

// The runtime's own log records, routed into ours. Its INFO chatter stays at DEBUG.
void forward_log(void*, int severity, const char* category, const char*, const char* location, const char* message) {
  auto level = LogLevel::Debug;
  // Fatal (4) also lands here, as our side uses Error for both. Info (1) matches no branch and
  // keeps Debug.
  if (severity >= c::kLogError) {
    level = LogLevel::Error;
  } else if (severity == c::kLogWarning) {
    level = LogLevel::Warn;
  } else if (severity == c::kLogVerbose) {
    level = LogLevel::Trace;
  }
  // fmt throws on a null char pointer, and this is called from the runtime's C interface, so nulls
  // become empty strings.
  logger.log(level, "[{}] {} ({})", category ? category : "", message ? message : "", location ? location : "");
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path tells library_candidates to leave out the places next to the executable.
  if (ec) return {};
  return exe.parent_path();
}

std::mutex& instance_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::vector<std::filesystem::path> Runtime::library_candidates() {
  std::vector<std::filesystem::path> out;
  // The override must stay first: instance() treats index 0 as the override whenever the variable
  // is set and not empty.
  if (const char* env = std::getenv(kLibraryEnv); env && *env) out.emplace_back(env);
  if (auto dir = executable_dir(); !dir.empty()) {
    // For /opt/app/bin/tool these are /opt/app/bin, /opt/app/bin/lib and /opt/app/lib.
    out.push_back(dir / kLibraryName);
    out.push_back(dir / "lib" / kLibraryName);
    out.push_back(dir.parent_path() / "lib" / kLibraryName);
  }
#ifdef SONOREL_ORT_BUILD_LIBRARY
  out.emplace_back(SONOREL_ORT_BUILD_LIBRARY);
#endif
  return out;
}

OrtResult<std::shared_ptr<const Runtime>> Runtime::instance() {
  // Held through the whole load, so threads that arrive together wait for one attempt instead of
  // each loading the library.
  std::lock_guard lock(instance_mutex());
  static std::shared_ptr<const Runtime> loaded;
  if (loaded) return loaded;

  auto candidates = library_candidates();
  void* handle = nullptr;
  std::filesystem::path chosen;
  std::string last_error;
  const bool from_env = std::getenv(kLibraryEnv) && *std::getenv(kLibraryEnv);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(candidates[i], ec)) {
      // An explicit override that does not exist is a configuration mistake, not a fall-back.
      if (from_env && i == 0) {
        return std::unexpected(OrtFailure{
            fmt::format("ONNX Runtime library not found at {} (from {})", candidates[i].string(), kLibraryEnv)});
      }
      continue;
    }
    // RTLD_LOCAL keeps the runtime's symbols from resolving anyone else's.
    handle = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      chosen = candidates[i];
      break;
    }
    const char* err = dlerror();
    // Kept for the final message; unless this was the override, the search goes on with the next
    // candidate.
    last_error = err ? err : "unknown dlopen error";
    if (from_env && i == 0) {
      return std::unexpected(
          OrtFailure{fmt::format("Cannot load ONNX Runtime from {}: {}", candidates[i].string(), last_error)});
    }
  }
  if (!handle) {
    std::vector<std::string> places;
    for (const auto& p : candidates) places.push_back(p.string());
    return std::unexpected(OrtFailure{
        fmt::format("ONNX Runtime library ({}) not found; looked in {}{}{}. Set {} to its path.", kLibraryName,
                    fmt::join(places, ", "), last_error.empty() ? "" : "; last error: ", last_error, kLibraryEnv)});
  }

  using GetApiBase = const c::OrtApiBase* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
  auto append_cpu =
      reinterpret_cast<c::AppendCpuProvider>(dlsym(handle, "OrtSessionOptionsAppendExecutionProvider_CPU"));
  if (!get_base || !append_cpu) {
    return std::unexpected(OrtFailure{fmt::format("{} does not export the ONNX Runtime C interface", chosen.string())});
  }
  const c::OrtApiBase* base = get_base();
  // GetApi returns null when the library is too old to know the requested version.
  const void* table = base ? base->GetApi(c::kApiVersion) : nullptr;
  if (!table) {
    return std::unexpected(
        OrtFailure{fmt::format("{} does not offer ONNX Runtime API version {}", chosen.string(), c::kApiVersion)});
  }

  std::shared_ptr<Runtime> rt(new Runtime());
  // Must come before any use of rt->api_, including check(), which needs its error functions.
  if (!c::bind_api(table, rt->api_)) {
    return std::unexpected(OrtFailure{fmt::format("{} has an incomplete function table", chosen.string())});
  }
  rt->append_cpu_ = append_cpu;
  rt->version_ = base->GetVersionString ? base->GetVersionString() : "";
  rt->library_path_ = chosen;

  if (auto ok =
          rt->check(rt->api_.CreateEnvWithCustomLogger(&forward_log, nullptr, c::kLogWarning, "sonorel", &rt->env_));
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = rt->check(rt->api_.CreateCpuMemoryInfo(c::kDeviceAllocator, c::kMemTypeDefault, &rt->cpu_memory_));
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = rt->check(rt->api_.GetAllocatorWithDefaultOptions(&rt->allocator_)); !ok) {
    return std::unexpected(ok.error());
  }
  logger.debug("Loaded ONNX Runtime {} from {}", rt->version_, chosen.string());
  // Set only after every step has succeeded, so callers never see a half-built Runtime.
  loaded = std::move(rt);
  return loaded;
}

// Also runs when instance() gives up after creating rt, hence the tests: a handle that was never
// created must be null here. The default allocator belongs to the runtime and is not released.
Runtime::~Runtime() {
  if (cpu_memory_) api_.ReleaseMemoryInfo(cpu_memory_);
  if (env_) api_.ReleaseEnv(env_);
}

OrtFailure Runtime::take_failure(c::OrtStatus* status) const {
  // The message is owned by the status, so it is copied into the string before ReleaseStatus frees
  // it.
  OrtFailure failure{api_.GetErrorMessage(status) ? api_.GetErrorMessage(status) : "", api_.GetErrorCode(status)};
  api_.ReleaseStatus(status);
  return failure;
}

// Consumes the status: a failure is released on the way to OrtFailure, so callers must not touch
// the pointer again.
OrtResult<void> Runtime::check(c::OrtStatus* status) const {
  if (!status) return {};
  return std::unexpected(take_failure(status));
}

}  // namespace sonorel::ort
