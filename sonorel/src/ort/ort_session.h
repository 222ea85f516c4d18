#pragma once
// Session: one inference session over a model file, created with the settings both engines use
// (all graph optimisations, the CPU provider without its memory arena, parallel execution, one
// pool of threads sized to the usable cores whose idle workers sleep; engines/engine_threads.h)
// in the process-wide environment.
//
//   auto session = Session::open(dir / "encoder-model.onnx");
//   for (const auto& in : session->inputs()) log->info("{} {}", in.name, in.describe());
//   auto outputs = session->run({{"audio_signal", &features}, {"length", &lengths}}, {"outputs"});
//
// Running with a name the model does not declare fails inside the runtime, so callers consult
// inputs() / has_output() before sending optional tensors or asking for optional outputs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ort/ort_api.h"
#include "ort/ort_failure.h"
#include "ort/ort_value.h"

namespace sonorel::ort {

class Runtime;

// A declared input of a session.
struct InputInfo {
  std::string name;
  int onnx_type = c::kOnnxUnknown;
  int element_type = c::kElementUndefined;  // tensors only
  std::vector<std::int64_t> dims;           // tensors only; symbolic axes read as -1

  bool is_tensor() const { return onnx_type == c::kOnnxTensor; }
  // The declared type as the runtime's bindings describe it,
  // e.g. "Tensor { ty: Float32, dimensions: [1, -1] }".
  std::string describe() const;
};

struct NamedInput {
  std::string_view name;
  const Value* value;
};

// A run's outputs, in the order they were asked for.
class Outputs {
 public:
  Outputs(std::vector<std::string> names, std::vector<Value> values);
  // Null when the output was not asked for.
  Value* find(std::string_view name);
  // Moves the output out; an empty value when it was not asked for.
  Value take(std::string_view name);

 private:
  std::vector<std::string> names_;
  std::vector<Value> values_;
};

class Session {
 public:
  static OrtResult<Session> open(const std::filesystem::path& model_file);

  ~Session();
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::vector<InputInfo>& inputs() const { return inputs_; }
  const std::vector<std::string>& output_names() const { return outputs_; }
  const InputInfo* input(std::string_view name) const;
  bool has_input(std::string_view name) const { return input(name) != nullptr; }
  bool has_output(std::string_view name) const;
  const std::shared_ptr<const Runtime>& runtime() const { return runtime_; }

  OrtResult<Outputs> run(std::span<const NamedInput> inputs, std::span<const std::string> output_names);

 private:
  Session(std::shared_ptr<const Runtime> runtime, c::OrtSession* session);
  OrtResult<void> read_declarations();

  std::shared_ptr<const Runtime> runtime_;
  c::OrtSession* session_ = nullptr;
  std::vector<InputInfo> inputs_;
  std::vector<std::string> outputs_;
};

}  // namespace sonorel::ort
