/*
 * Opening a model follows one path: open() gets the shared runtime, fills in session options,
 * creates the native session, and read_declarations() copies the declared inputs and outputs into
 * inputs_ and outputs_. input() and has_output() then answer from those copies without calling the
 * runtime again. run() turns the caller's names and values into the parallel arrays the C call
 * takes and wraps the results as Outputs. Failures travel back as the error of an OrtResult, and a
 * native session has one owning Session, which releases it through the runtime it holds.
 */
#include "ort/ort_session.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engines/engine_threads.h"
#include "ort/ort_runtime.h"

namespace sonorel::ort {
namespace {

// Supplies the element type part of InputInfo::describe(). A code outside the list keeps its
// number in the text, so an unfamiliar model input can still be told apart in a log.
std::string element_name(int type) {
  switch (type) {
    case c::kElementFloat:
      return "Float32";
    case c::kElementUint8:
      return "Uint8";
    case c::kElementInt8:
      return "Int8";
    case c::kElementUint16:
      return "Uint16";
    case c::kElementInt16:
      return "Int16";
    case c::kElementInt32:
      return "Int32";
    case c::kElementInt64:
      return "Int64";
    case c::kElementString:
      return "String";
    case c::kElementBool:
      return "Bool";
    case c::kElementFloat16:
      return "Float16";
    case c::kElementDouble:
      return "Float64";
    case c::kElementUint32:
      return "Uint32";
    case c::kElementUint64:
      return "Uint64";
    default:
      return fmt::format("Unknown({})", type);
  }
}

// Copies a name the runtime allocated and frees its copy.
OrtResult<std::string> take_name(const Runtime& rt, c::OrtStatus* status, char* raw) {
  // After a failed status raw is left alone, since no name was handed over.
  if (auto ok = rt.check(status); !ok) return std::unexpected(ok.error());
  // The text is copied before the free below, because raw's memory belongs to the runtime's
  // allocator. A null name becomes an empty string.
  std::string name = raw ? raw : "";
  if (raw) rt.check(rt.api().AllocatorFree(rt.allocator(), raw));
  return name;
}

// One pool of worker threads per session, as many as the usable cores (the calling thread counts
// as one of them). Work between operators gets no pool of its own (a count of 1 is the calling
// thread), so a run never has more busy threads than the cores it may use.
OrtResult<void> apply_threads(const Runtime& rt, c::OrtSessionOptions* options, const engines::EngineThreads& threads) {
  const auto& api = rt.api();
  if (threads.count > 0) {
    // The cap comes before the cast, so the value always fits an int: 8 stays 8 and 5000 becomes
    // 1024. A count of zero skips this block and leaves the runtime's own thread defaults in
    // place.
    const int count = static_cast<int>(std::min<std::size_t>(threads.count, 1024));
    if (auto ok = rt.check(api.SetIntraOpNumThreads(options, count)); !ok) return ok;
    if (auto ok = rt.check(api.SetInterOpNumThreads(options, 1)); !ok) return ok;
  }
  // Config entries are passed as text, and "0" switches spinning off, so idle workers block
  // instead of using a core while they wait.
  if (!threads.allow_spinning) {
    for (const char* key : {"session.intra_op.allow_spinning", "session.inter_op.allow_spinning"}) {
      if (auto ok = rt.check(api.AddSessionConfigEntry(options, key, "0")); !ok) return ok;
    }
  }
  return {};
}

}  // namespace

// Only tensors carry an element type and axes; the other kinds are described by their kind alone.
// A tensor without axes prints an empty list, "dimensions: []".
std::string InputInfo::describe() const {
  switch (onnx_type) {
    case c::kOnnxTensor:
      return fmt::format("Tensor {{ ty: {}, dimensions: [{}] }}", element_name(element_type), fmt::join(dims, ", "));
    case c::kOnnxSequence:
      return "Sequence";
    case c::kOnnxMap:
      return "Map";
    case c::kOnnxOpaque:
      return "Opaque";
    case c::kOnnxSparseTensor:
      return "SparseTensor";
    case c::kOnnxOptional:
      return "Optional";
    default:
      return "Unknown";
  }
}

Outputs::Outputs(std::vector<std::string> names, std::vector<Value> values)
    : names_(std::move(names)), values_(std::move(values)) {}

// The index found in names_ is used on values_, so the two vectors must have the same length and
// order, as run() builds them. With a repeated name the first one wins. The pointer refers into
// values_ and does not pass ownership.
Value* Outputs::find(std::string_view name) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return &values_[i];
  }
  return nullptr;
}

Value Outputs::take(std::string_view name) {
  auto* v = find(name);
  // The move empties the slot but the name stays, so a second take() of the same name gives an
  // empty value, and find() returns a non-null pointer to an empty value.
  return v ? std::move(*v) : Value();
}

Session::Session(std::shared_ptr<const Runtime> runtime, c::OrtSession* session)
    : runtime_(std::move(runtime)), session_(session) {}

Session::~Session() {
  // runtime_ is a member and so is still alive while this body runs. A moved-from session has a
  // null handle and releases nothing.
  if (session_) runtime_->api().ReleaseSession(session_);
}

Session::Session(Session&& other) noexcept
    : runtime_(std::move(other.runtime_)),
      session_(other.session_),
      inputs_(std::move(other.inputs_)),
      outputs_(std::move(other.outputs_)) {
  // Without this, both objects would release the same native session when destroyed.
  other.session_ = nullptr;
}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    // The old session is released before runtime_ is replaced, because the assignment below may
    // drop the last reference this object needs to reach the API.
    if (session_) runtime_->api().ReleaseSession(session_);
    runtime_ = std::move(other.runtime_);
    session_ = other.session_;
    inputs_ = std::move(other.inputs_);
    outputs_ = std::move(other.outputs_);
    other.session_ = nullptr;
  }
  return *this;
}

OrtResult<Session> Session::open(const std::filesystem::path& model_file) {
  auto runtime = Runtime::instance();
  if (!runtime) return std::unexpected(runtime.error());
  const auto& rt = **runtime;
  const auto& api = rt.api();

  c::OrtSessionOptions* raw_options = nullptr;
  if (auto ok = rt.check(api.CreateSessionOptions(&raw_options)); !ok) return std::unexpected(ok.error());
  // The options are needed only until CreateSession has returned; this owner frees them on the
  // success path and on each error return from here on.
  std::unique_ptr<c::OrtSessionOptions, void (*)(c::OrtSessionOptions*)> options(raw_options,
                                                                                 api.ReleaseSessionOptions);
  for (auto* status :
       {api.SetSessionGraphOptimizationLevel(raw_options, c::kGraphOptimizationAll),
        rt.append_cpu_provider()(raw_options, 0), api.SetSessionExecutionMode(raw_options, c::kExecutionParallel)}) {
    if (auto ok = rt.check(status); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = apply_threads(rt, raw_options, engines::engine_threads()); !ok) return std::unexpected(ok.error());

  c::OrtSession* raw = nullptr;
  if (auto ok = rt.check(api.CreateSession(rt.env(), model_file.c_str(), raw_options, &raw)); !ok)
    return std::unexpected(ok.error());
  // The handle gets its owner before the declarations are read, so a failure in
  // read_declarations() releases the native session on return.
  Session session(*runtime, raw);
  if (auto ok = session.read_declarations(); !ok) return std::unexpected(ok.error());
  return session;
}

OrtResult<void> Session::read_declarations() {
  const auto& rt = *runtime_;
  const auto& api = rt.api();
  std::size_t count = 0;
  if (auto ok = rt.check(api.SessionGetInputCount(session_, &count)); !ok) return ok;
  for (std::size_t i = 0; i < count; ++i) {
    char* raw_name = nullptr;
    // The call stands apart from take_name() because argument evaluation order is unspecified:
    // nested in one call, raw_name could be read while still null.
    auto* status = api.SessionGetInputName(session_, i, rt.allocator(), &raw_name);
    auto name = take_name(rt, status, raw_name);
    if (!name) return std::unexpected(name.error());
    InputInfo info;
    info.name = std::move(*name);

    c::OrtTypeInfo* raw_type = nullptr;
    if (auto ok = rt.check(api.SessionGetInputTypeInfo(session_, i, &raw_type)); !ok) return ok;
    // Each input's type info is released at the end of its loop pass, so everything needed from it
    // is copied into info before then.
    std::unique_ptr<c::OrtTypeInfo, void (*)(c::OrtTypeInfo*)> type(raw_type, api.ReleaseTypeInfo);
    if (auto ok = rt.check(api.GetOnnxTypeFromTypeInfo(raw_type, &info.onnx_type)); !ok) return ok;
    // Inputs of other kinds keep the undefined element type and empty dims.
    if (info.is_tensor()) {
      // Borrowed from the type info; not released separately.
      const c::OrtTensorTypeAndShapeInfo* tensor = nullptr;
      if (auto ok = rt.check(api.CastTypeInfoToTensorInfo(raw_type, &tensor)); !ok) return ok;
      if (tensor) {
        std::size_t rank = 0;
        if (auto ok = rt.check(api.GetTensorElementType(tensor, &info.element_type)); !ok) return ok;
        if (auto ok = rt.check(api.GetDimensionsCount(tensor, &rank)); !ok) return ok;
        // GetDimensions fills a buffer of the caller's, so dims must have its full size first. For
        // a scalar the rank is 0 and dims stays empty.
        info.dims.resize(rank);
        if (auto ok = rt.check(api.GetDimensions(tensor, info.dims.data(), rank)); !ok) return ok;
      }
    }
    inputs_.push_back(std::move(info));
  }
  if (auto ok = rt.check(api.SessionGetOutputCount(session_, &count)); !ok) return ok;
  for (std::size_t i = 0; i < count; ++i) {
    char* raw_name = nullptr;
    auto* status = api.SessionGetOutputName(session_, i, rt.allocator(), &raw_name);
    auto name = take_name(rt, status, raw_name);
    if (!name) return std::unexpected(name.error());
    outputs_.push_back(std::move(*name));
  }
  return {};
}

// The result points into inputs_, which is filled only while the session is opened; it must not be
// used after the session is destroyed or assigned over. An undeclared name gives null.
const InputInfo* Session::input(std::string_view name) const {
  auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const InputInfo& i) { return i.name == name; });
  return it == inputs_.end() ? nullptr : &*it;
}

bool Session::has_output(std::string_view name) const {
  return std::find(outputs_.begin(), outputs_.end(), name) != outputs_.end();
}

OrtResult<Outputs> Session::run(std::span<const NamedInput> inputs, std::span<const std::string> output_names) {
  std::vector<std::string> in_names;
  std::vector<const char*> in_ptrs;
  std::vector<const c::OrtValue*> in_values;
  in_names.reserve(inputs.size());
  for (const auto& in : inputs) {
    // A missing value is refused here, with the input's name in the message, before the runtime is
    // called.
    if (!in.value || in.value->empty())
      return std::unexpected(OrtFailure{fmt::format("input {} has no value", in.name)});
    // The names arrive as string views, which need not end in a null character, so they are copied
    // into strings for the C call.
    in_names.emplace_back(in.name);
    in_values.push_back(in.value->get());
  }
  // Pointers are taken only once in_names is complete: growing the vector could move short strings
  // and leave earlier pointers dangling.
  for (const auto& n : in_names) in_ptrs.push_back(n.c_str());
  std::vector<const char*> out_ptrs;
  for (const auto& n : output_names) out_ptrs.push_back(n.c_str());
  // A null slot asks the runtime to allocate that output itself.
  std::vector<c::OrtValue*> out_values(output_names.size(), nullptr);

  auto status = runtime_->api().Run(session_, nullptr, in_ptrs.data(), in_values.data(), in_values.size(),
                                    out_ptrs.data(), out_ptrs.size(), out_values.data());
  std::vector<Value> owned;
  owned.reserve(out_values.size());
  // The slots get owners before the status is checked, so outputs left by a failed run are
  // released too. Each Value shares the runtime, which lets outputs outlive the session.
  for (auto* v : out_values) owned.emplace_back(runtime_, v);
  if (auto ok = runtime_->check(status); !ok) return std::unexpected(ok.error());
  return Outputs(std::vector<std::string>(output_names.begin(), output_names.end()), std::move(owned));
}

}  // namespace sonorel::ort
