# Tests of the ONNX engines (Parakeet, Moonshine) and of our ONNX Runtime layer, against small
# generated models whose outputs are rigged to give known tokens.
if(NOT TARGET onnx_fixtures)
  # tests/fixtures normally adds the generators; stand alone when it does not.
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fixtures/onnx ${CMAKE_BINARY_DIR}/tests/fixtures/onnx)
endif()

foreach(_suite ort parakeet moonshine)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_suite}_*.cpp)
  if(NOT _sources)
    continue()
  endif()
  add_executable(sonorel_${_suite}_tests ${_sources})
  target_link_libraries(sonorel_${_suite}_tests PRIVATE sonorel voxquill_test_support PkgConfig::PCRE2)
  target_include_directories(sonorel_${_suite}_tests PRIVATE ${PROJECT_SOURCE_DIR}/sonorel/src)
  target_compile_definitions(sonorel_${_suite}_tests PRIVATE
    VOXQUILL_FIXTURE_ONNX_ROOT="${VOXQUILL_FIXTURE_ONNX_ROOT}")
  add_dependencies(sonorel_${_suite}_tests onnx_fixtures)
  voxquill_warnings(sonorel_${_suite}_tests)
  gtest_discover_tests(sonorel_${_suite}_tests PROPERTIES LABELS "engines" DISCOVERY_TIMEOUT 60)
endforeach()
