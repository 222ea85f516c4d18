// A 1 GB download from a loopback server: ours against `curl -o`. Prints figures only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "download/download.h"
#include "loopback_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  // The size is in bytes; the default is 2^30, or 1073741824, which the report shows as 1074 MB
  // because it divides by 1e6.
  const std::uint64_t size = argc > 1 ? std::stoull(argv[1]) : (1ull << 30);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  voxquill_test::LoopbackServer server(600);
  // The requested size travels in the path, so both downloaders fetch the same URL.
  const std::string url = server.url("/big/" + std::to_string(size));
  const fs::path dir = fs::temp_directory_path() / ("voxquill-download-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  // Returns the wall time and the number of progress callbacks. The file is removed after the
  // clock is read, so the deletion is not timed and the next round does not find an old file.
  auto time_ours = [&] {
    std::size_t events = 0;
    auto t0 = Clock::now();
    auto r = voxquill_lib::download::download_model_file(
        url, dir / "ours.bin", [&](const voxquill_lib::download::DownloadProgress&) { ++events; });
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!r) std::printf("download failed: %s\n", r.error().c_str());
    fs::remove(dir / "ours.bin");
    return std::pair{t, events};
  };
  auto time_curl = [&] {
    std::string cmd = "curl -s -o '" + (dir / "curl.bin").string() + "' '" + url + "'";
    auto t0 = Clock::now();
    // The time includes starting a shell and curl itself, while ours runs inside this process.
    int rc = std::system(cmd.c_str());
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    fs::remove(dir / "curl.bin");
    return rc == 0 ? t : -1.0;
  };

  // Starting values larger than any real time. If no curl run succeeds, its value stays at 1e300
  // and its line is left out.
  double ours = 1e300, curl = 1e300;
  std::size_t events = 0;
  for (int i = 0; i < 3; ++i) {
    auto [t, e] = time_ours();
    // The event count is kept from the same round as the best time.
    if (t < ours) ours = t, events = e;
    double c = time_curl();
    if (c >= 0 && c < curl) curl = c;
  }
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("== %.0f MB from 127.0.0.1 (best of 3)\n", mb);
  std::printf("ours:    %.3f s  %.0f MB/s  (%zu progress events)\n", ours, mb / ours, events);
  if (curl < 1e300)
    std::printf("curl -o: %.3f s  %.0f MB/s  ours takes %.2fx curl's time\n", curl, mb / curl, ours / curl);
  fs::remove_all(dir);
  return 0;
}
