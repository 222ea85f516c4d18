# The ONNX engines (Parakeet, Moonshine) and our thin layer over ONNX Runtime's C interface.
#
# ONNX Runtime arrives as a prebuilt libonnxruntime.so.1 (scripts/fetch-deps.sh). It is copied
# into ${CMAKE_BINARY_DIR}/lib at build time and opened with dlopen at run time, so the program
# starts (and the Whisper engine works) even where the library is missing.
set(SONOREL_ORT_LIBRARY_SOURCE
    "${VOXQUILL_DEPS_DIR}/onnxruntime-node/package/bin/napi-v6/linux/x64/libonnxruntime.so.1"
    CACHE FILEPATH "libonnxruntime.so.1 of ONNX Runtime 1.31.1 (fetched by scripts/fetch-deps.sh)")
if(NOT EXISTS "${SONOREL_ORT_LIBRARY_SOURCE}")
  message(FATAL_ERROR
    "ONNX Runtime is missing at ${SONOREL_ORT_LIBRARY_SOURCE}.\n"
    "Run scripts/setup.sh (or scripts/fetch-deps.sh) to fetch the pinned dependencies, then configure again.")
endif()
set(SONOREL_ORT_LIBRARY "${CMAKE_BINARY_DIR}/lib/libonnxruntime.so.1")
add_custom_command(
  OUTPUT "${SONOREL_ORT_LIBRARY}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/lib"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SONOREL_ORT_LIBRARY_SOURCE}" "${SONOREL_ORT_LIBRARY}"
  DEPENDS "${SONOREL_ORT_LIBRARY_SOURCE}"
  COMMENT "Copying ONNX Runtime into the build tree")
add_custom_target(sonorel_onnxruntime DEPENDS "${SONOREL_ORT_LIBRARY}")
add_dependencies(sonorel sonorel_onnxruntime)

set(_onnx_src "${CMAKE_CURRENT_LIST_DIR}")
target_sources(sonorel PRIVATE
  ${_onnx_src}/../ort/ort_api.cpp
  ${_onnx_src}/../ort/ort_runtime.cpp
  ${_onnx_src}/../ort/ort_session.cpp
  ${_onnx_src}/../ort/ort_value.cpp
)
target_sources(sonorel PRIVATE
  ${_onnx_src}/parakeet/parakeet_error.cpp
  ${_onnx_src}/parakeet/parakeet_vocabulary.cpp
  ${_onnx_src}/parakeet/parakeet_model.cpp
  ${_onnx_src}/parakeet/parakeet_timestamps.cpp
  ${_onnx_src}/parakeet/parakeet_engine.cpp
  ${_onnx_src}/moonshine/moonshine_error.cpp
  ${_onnx_src}/moonshine/moonshine_tokenizer.cpp
  ${_onnx_src}/moonshine/kv_cache.cpp
  ${_onnx_src}/moonshine/moonshine_model.cpp
  ${_onnx_src}/moonshine/moonshine_engine.cpp
)
set_source_files_properties(${_onnx_src}/../ort/ort_runtime.cpp PROPERTIES
  COMPILE_DEFINITIONS "SONOREL_ORT_BUILD_LIBRARY=\"${SONOREL_ORT_LIBRARY}\"")
target_link_libraries(sonorel PRIVATE ${CMAKE_DL_LIBS} PkgConfig::PCRE2 nlohmann_json::nlohmann_json fmt::fmt)
