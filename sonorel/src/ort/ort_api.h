#pragma once
// The part of ONNX Runtime's C interface that the engines call, declared by us.
//
// ONNX Runtime hands out its functions as one table of pointers (OrtApi) that only ever grows at
// the end, so a function's slot number never changes between releases. No package we can depend on
// ships the C header, so we name the slots we call here, with their signatures as the runtime's
// public header defines them. Every handle is opaque; every fallible call returns an OrtStatus*
// that is null on success and must be released otherwise.
#include <cstddef>
#include <cstdint>

namespace sonorel::ort::c {

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtRunOptions;

// Values of the runtime's enumerations that we pass or read.
enum OrtLoggingLevel : int { kLogVerbose = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };
enum ElementType : int {
  kElementUndefined = 0,
  kElementFloat = 1,
  kElementUint8 = 2,
  kElementInt8 = 3,
  kElementUint16 = 4,
  kElementInt16 = 5,
  kElementInt32 = 6,
  kElementInt64 = 7,
  kElementString = 8,
  kElementBool = 9,
  kElementFloat16 = 10,
  kElementDouble = 11,
  kElementUint32 = 12,
  kElementUint64 = 13,
};
enum OnnxType : int {
  kOnnxUnknown = 0,
  kOnnxTensor = 1,
  kOnnxSequence = 2,
  kOnnxMap = 3,
  kOnnxOpaque = 4,
  kOnnxSparseTensor = 5,
  kOnnxOptional = 6,
};
inline constexpr int kGraphOptimizationAll = 99;  // ORT_ENABLE_ALL
inline constexpr int kExecutionParallel = 1;      // ORT_PARALLEL
inline constexpr int kDeviceAllocator = 0;        // OrtDeviceAllocator
inline constexpr int kMemTypeDefault = 0;         // OrtMemTypeDefault
inline constexpr std::uint32_t kApiVersion = 17;  // 1.17 gives every slot below; 1.31 answers 1..31

using LoggingFunction = void (*)(void* param, int severity, const char* category, const char* logid,
                                 const char* code_location, const char* message);

struct OrtApiBase {
  const void* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

// The slots we call. `table` is the OrtApi returned by GetApi(kApiVersion), viewed as an array.
struct Api {
  OrtStatus* (*CreateStatus)(int code, const char* msg);  // 0
  int (*GetErrorCode)(const OrtStatus*);                  // 1
  const char* (*GetErrorMessage)(const OrtStatus*);       // 2
  OrtStatus* (*CreateEnvWithCustomLogger)(LoggingFunction, void* param, int level, const char* logid,
                                          OrtEnv** out);  // 4
  OrtStatus* (*CreateSession)(const OrtEnv*, const char* model_path, const OrtSessionOptions*,
                              OrtSession** out);  // 7
  OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names, const OrtValue* const* inputs,
                    std::size_t input_count, const char* const* output_names, std::size_t output_count,
                    OrtValue** outputs);                                                                // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);                                          // 10
  OrtStatus* (*SetSessionExecutionMode)(OrtSessionOptions*, int mode);                                  // 13
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions*, int level);                        // 23
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int count);                                    // 24
  OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions*, int count);                                    // 25
  OrtStatus* (*SessionGetInputCount)(const OrtSession*, std::size_t* out);                              // 30
  OrtStatus* (*SessionGetOutputCount)(const OrtSession*, std::size_t* out);                             // 31
  OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession*, std::size_t index, OrtTypeInfo** out);       // 33
  OrtStatus* (*SessionGetInputName)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);   // 36
  OrtStatus* (*SessionGetOutputName)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);  // 37
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data, std::size_t byte_length,
                                               const std::int64_t* shape, std::size_t rank, int element_type,
                                               OrtValue** out);                                          // 49
  OrtStatus* (*GetTensorMutableData)(OrtValue*, void** out);                                             // 51
  OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo** out);     // 55
  OrtStatus* (*GetOnnxTypeFromTypeInfo)(const OrtTypeInfo*, int* out);                                   // 56
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int* out);                        // 60
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);                  // 61
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t* dims, std::size_t count);  // 62
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);                 // 65
  OrtStatus* (*GetValueType)(const OrtValue*, int* out);                                                 // 67
  OrtStatus* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, OrtMemoryInfo** out);              // 69
  OrtStatus* (*AllocatorFree)(OrtAllocator*, void* p);                                                   // 76
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                                      // 78
  void (*ReleaseEnv)(OrtEnv*);                                                                           // 92
  void (*ReleaseStatus)(OrtStatus*);                                                                     // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo*);                                                             // 94
  void (*ReleaseSession)(OrtSession*);                                                                   // 95
  void (*ReleaseValue)(OrtValue*);                                                                       // 96
  void (*ReleaseTypeInfo)(OrtTypeInfo*);                                                                 // 98
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);                                     // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions*);                                                     // 100
  OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions*, const char* key, const char* value);           // 130
};

// Fills `api` from the runtime's table; false when a slot is empty.
bool bind_api(const void* table, Api& api);

// The CPU provider is appended through a plain exported function rather than a table slot.
using AppendCpuProvider = OrtStatus* (*)(OrtSessionOptions*, int use_arena);

}  // namespace sonorel::ort::c
