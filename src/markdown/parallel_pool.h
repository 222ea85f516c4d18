#pragma once
// The process-wide data-parallel pool that spreads the reads and deletes of one notes request.
#include <cstddef>
#include <functional>

namespace voxquill_lib::markdown {

// Calls `body(i)` for every i in [0, count) on the pool and returns when all calls have ended.
// Must not be called from a thread of the pool itself.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace voxquill_lib::markdown
