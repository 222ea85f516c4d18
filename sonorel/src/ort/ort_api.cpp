/*
 * Copies the function pointers the engines use out of ONNX Runtime's table into a typed struct,
 * reading each by its fixed slot number and failing at the first empty slot.
 */
#include "ort/ort_api.h"

namespace sonorel::ort::c {
namespace {

// Fn is deduced from the Api field, so the slot is cast to whatever signature that field declares.
// Nothing here can detect a mismatch: a wrong slot number would still bind, and the call would
// then reach the wrong function.
template <typename Fn>
bool take(const void* const* table, std::size_t slot, Fn& out) {
  out = reinterpret_cast<Fn>(const_cast<void*>(table[slot]));
  return out != nullptr;
}

}  // namespace

bool bind_api(const void* table_ptr, Api& api) {
  auto table = static_cast<const void* const*>(table_ptr);
  // The && chain stops at the first null slot and leaves later fields unassigned, so `api` must
  // not be used after false. Slots that aren't called are skipped, such as 3 between 2 and 4; the
  // numbers must match those noted beside the fields in Api.
  return take(table, 0, api.CreateStatus) && take(table, 1, api.GetErrorCode) && take(table, 2, api.GetErrorMessage) &&
         take(table, 4, api.CreateEnvWithCustomLogger) && take(table, 7, api.CreateSession) &&
         take(table, 9, api.Run) && take(table, 10, api.CreateSessionOptions) &&
         take(table, 13, api.SetSessionExecutionMode) && take(table, 23, api.SetSessionGraphOptimizationLevel) &&
         take(table, 24, api.SetIntraOpNumThreads) && take(table, 25, api.SetInterOpNumThreads) &&
         take(table, 30, api.SessionGetInputCount) && take(table, 31, api.SessionGetOutputCount) &&
         take(table, 33, api.SessionGetInputTypeInfo) && take(table, 36, api.SessionGetInputName) &&
         take(table, 37, api.SessionGetOutputName) && take(table, 49, api.CreateTensorWithDataAsOrtValue) &&
         take(table, 51, api.GetTensorMutableData) && take(table, 55, api.CastTypeInfoToTensorInfo) &&
         take(table, 56, api.GetOnnxTypeFromTypeInfo) && take(table, 60, api.GetTensorElementType) &&
         take(table, 61, api.GetDimensionsCount) && take(table, 62, api.GetDimensions) &&
         take(table, 65, api.GetTensorTypeAndShape) && take(table, 67, api.GetValueType) &&
         take(table, 69, api.CreateCpuMemoryInfo) && take(table, 76, api.AllocatorFree) &&
         take(table, 78, api.GetAllocatorWithDefaultOptions) && take(table, 92, api.ReleaseEnv) &&
         take(table, 93, api.ReleaseStatus) && take(table, 94, api.ReleaseMemoryInfo) &&
         take(table, 95, api.ReleaseSession) && take(table, 96, api.ReleaseValue) &&
         take(table, 98, api.ReleaseTypeInfo) && take(table, 99, api.ReleaseTensorTypeAndShapeInfo) &&
         take(table, 100, api.ReleaseSessionOptions) && take(table, 130, api.AddSessionConfigEntry);
}

}  // namespace sonorel::ort::c
