#include "markdown/parallel_pool.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace voxquill_lib::markdown {
namespace {

std::size_t pool_size() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

asio::thread_pool& pool() {
  // Never destroyed: a request may still be running while static destructors run.
  static auto* threads = new asio::thread_pool(pool_size());
  return *threads;
}

}  // namespace

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  if (count == 1) return body(0);
  // Workers pull indices from a shared counter, so one slow file does not hold up a fixed share.
  const std::size_t workers = std::min(count, pool_size());
  std::atomic<std::size_t> next{0};
  std::latch done(static_cast<std::ptrdiff_t>(workers));
  for (std::size_t w = 0; w < workers; ++w) {
    asio::post(pool(), [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) body(i);
      done.count_down();
    });
  }
  done.wait();
}

}  // namespace voxquill_lib::markdown
