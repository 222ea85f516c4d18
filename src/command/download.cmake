# Model-file downloads over libcurl.
target_sources(voxquill_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_status_text.cpp)
target_link_libraries(voxquill_lib PRIVATE PkgConfig::CURL)
