# Benchmark of the ONNX engines on synthetic models with realistic shapes (generated at build time
# by Debian's python3; ~340 MB, so only for this target, never for the test run).
set(_onnx_bench_models "${CMAKE_BINARY_DIR}/bench/onnx-models")
add_custom_command(
  OUTPUT "${_onnx_bench_models}/models.stamp"
  COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/make_onnx_bench_models.py" "${_onnx_bench_models}"
          "${PROJECT_SOURCE_DIR}/tests/fixtures/onnx"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/make_onnx_bench_models.py" "${PROJECT_SOURCE_DIR}/tests/fixtures/onnx/onnx_graph.py"
  COMMENT "Generating synthetic ONNX models for the engine benchmark")
add_custom_target(onnx_bench_models DEPENDS "${_onnx_bench_models}/models.stamp")

# The program is built with everything (so it keeps compiling); `run_onnx_engines_bench` makes the
# models and runs it.
add_executable(onnx_engines_bench ${CMAKE_CURRENT_SOURCE_DIR}/onnx_engines_bench.cpp)
target_link_libraries(onnx_engines_bench PRIVATE sonorel)
target_compile_definitions(onnx_engines_bench PRIVATE SONOREL_ONNX_BENCH_MODELS="${_onnx_bench_models}")
voxquill_warnings(onnx_engines_bench)
add_custom_target(run_onnx_engines_bench
  COMMAND onnx_engines_bench "${_onnx_bench_models}"
  DEPENDS onnx_bench_models onnx_engines_bench
  USES_TERMINAL)
