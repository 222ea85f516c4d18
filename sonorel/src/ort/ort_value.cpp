/*
 * Gives a native OrtValue a single owner and reads its type, shape and data through the runtime's
 * C API. A Value holds a share of the runtime next to the handle, so the API table needed for the
 * release is still there when the handle goes. Moving passes the handle on and leaves the source
 * empty, and info() and data() report an empty value as an error.
 */
#include "ort/ort_value.h"

#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ort/ort_runtime.h"

namespace sonorel::ort {

// Starts at 1, so a scalar with no axes counts one element; [1, 80, 300] gives 24000. A symbolic
// axis of -1 gives no count.
std::optional<std::size_t> TensorInfo::element_count() const {
  std::size_t n = 1;
  for (auto d : shape) {
    if (d < 0) return std::nullopt;
    auto u = static_cast<std::size_t>(d);
    // Dividing the limit tests for overflow before multiplying; the check for zero avoids a
    // division by zero.
    if (u != 0 && n > std::numeric_limits<std::size_t>::max() / u) return std::nullopt;
    n *= u;
  }
  return n;
}

std::string TensorInfo::shape_text() const {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

Value::Value(std::shared_ptr<const Runtime> runtime, c::OrtValue* value)
    : runtime_(std::move(runtime)), value_(value) {}

Value::~Value() {
  if (value_) runtime_->api().ReleaseValue(value_);
}

Value::Value(Value&& other) noexcept : runtime_(std::move(other.runtime_)), value_(other.value_) {
  other.value_ = nullptr;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Released while runtime_ still refers to the runtime that belongs to the old handle.
    if (value_) runtime_->api().ReleaseValue(value_);
    runtime_ = std::move(other.runtime_);
    value_ = other.value_;
    other.value_ = nullptr;
  }
  return *this;
}

// `bytes` is the buffer's size, not its element count: a float tensor of [1, 80, 300] needs 96000.
OrtResult<Value> Value::over(std::shared_ptr<const Runtime> runtime, void* data, std::size_t bytes,
                             std::span<const std::int64_t> shape, int element_type) {
  c::OrtValue* out = nullptr;
  if (auto ok = runtime->check(runtime->api().CreateTensorWithDataAsOrtValue(
          runtime->cpu_memory(), data, bytes, shape.data(), shape.size(), element_type, &out));
      !ok) {
    return std::unexpected(ok.error());
  }
  return Value(std::move(runtime), out);
}

OrtResult<TensorInfo> Value::info() const {
  if (!value_) return std::unexpected(OrtFailure{"empty value"});
  const auto& api = runtime_->api();
  int type = 0;
  if (auto ok = runtime_->check(api.GetValueType(value_, &type)); !ok) return std::unexpected(ok.error());
  // The kind is checked first because the shape queries below apply to tensors.
  if (type != c::kOnnxTensor) return std::unexpected(OrtFailure{fmt::format("value is not a tensor (type {})", type)});
  c::OrtTensorTypeAndShapeInfo* raw = nullptr;
  if (auto ok = runtime_->check(api.GetTensorTypeAndShape(value_, &raw)); !ok) return std::unexpected(ok.error());
  std::unique_ptr<c::OrtTensorTypeAndShapeInfo, void (*)(c::OrtTensorTypeAndShapeInfo*)> owned(
      raw, api.ReleaseTensorTypeAndShapeInfo);
  TensorInfo info;
  std::size_t rank = 0;
  if (auto ok = runtime_->check(api.GetTensorElementType(raw, &info.element_type)); !ok)
    return std::unexpected(ok.error());
  if (auto ok = runtime_->check(api.GetDimensionsCount(raw, &rank)); !ok) return std::unexpected(ok.error());
  info.shape.resize(rank);
  if (auto ok = runtime_->check(api.GetDimensions(raw, info.shape.data(), rank)); !ok)
    return std::unexpected(ok.error());
  return info;
}

// The pointer refers to the tensor's own storage, so it must not be freed or used after the value
// is released.
OrtResult<void*> Value::data() const {
  if (!value_) return std::unexpected(OrtFailure{"empty value"});
  void* p = nullptr;
  if (auto ok = runtime_->check(runtime_->api().GetTensorMutableData(value_, &p)); !ok)
    return std::unexpected(ok.error());
  return p;
}

}  // namespace sonorel::ort
