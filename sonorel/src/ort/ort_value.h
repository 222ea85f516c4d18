#pragma once
// Value: one owned OrtValue (a tensor), either made by the runtime as a run's output or made over a
// buffer of ours. A tensor over our buffer does not copy it, so the buffer must outlive every run
// that uses the value; OwnedTensor below keeps the two together.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ort/ort_api.h"
#include "ort/ort_failure.h"

namespace sonorel::ort {

class Runtime;

// Element type and axis lengths of a tensor.
struct TensorInfo {
  int element_type = c::kElementUndefined;
  std::vector<std::int64_t> shape;

  // The number of elements, or nothing when an axis is negative or the product overflows.
  std::optional<std::size_t> element_count() const;
  // "[1, 80, 300]"
  std::string shape_text() const;
};

class Value {
 public:
  Value() = default;
  Value(std::shared_ptr<const Runtime> runtime, c::OrtValue* value);
  ~Value();
  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  // A tensor over `data` (not copied). Zero-size tensors may pass a null pointer.
  static OrtResult<Value> over(std::shared_ptr<const Runtime> runtime, void* data, std::size_t bytes,
                               std::span<const std::int64_t> shape, int element_type);

  bool empty() const { return value_ == nullptr; }
  c::OrtValue* get() const { return value_; }

  // Refuses values that are not tensors.
  OrtResult<TensorInfo> info() const;
  OrtResult<void*> data() const;

 private:
  std::shared_ptr<const Runtime> runtime_;
  c::OrtValue* value_ = nullptr;
};

// A tensor together with the buffer it is made over.
template <typename T>
struct OwnedTensor {
  std::vector<T> buffer;
  Value value;
};

template <typename T>
constexpr int element_type_of();
template <>
constexpr int element_type_of<float>() {
  return c::kElementFloat;
}
template <>
constexpr int element_type_of<std::int64_t>() {
  return c::kElementInt64;
}
template <>
constexpr int element_type_of<std::int32_t>() {
  return c::kElementInt32;
}
template <>
constexpr int element_type_of<std::uint8_t>() {
  return c::kElementBool;
}  // 1 byte per bool

// Moves `buffer` into an OwnedTensor of the given shape. The buffer must hold exactly the shape's
// element count. A vector's heap block does not move when the vector does, so the value stays valid.
template <typename T>
OrtResult<OwnedTensor<T>> make_tensor(const std::shared_ptr<const Runtime>& runtime, std::vector<T> buffer,
                                      std::vector<std::int64_t> shape) {
  OwnedTensor<T> t{std::move(buffer), {}};
  auto v = Value::over(runtime, t.buffer.empty() ? nullptr : t.buffer.data(), t.buffer.size() * sizeof(T), shape,
                       element_type_of<T>());
  if (!v) return std::unexpected(v.error());
  t.value = std::move(*v);
  return t;
}

}  // namespace sonorel::ort
