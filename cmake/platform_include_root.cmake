# Platform headers are included by their layer, as "platform/<module>/…". Their include root is a
# folder of the build that holds one link, platform -> the source's platform/, so that root reaches
# nothing else of the repository (src/ above all: nothing under platform/ includes from it).
function(voxquill_platform_include_root out_var)
  get_filename_component(platform_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform" ABSOLUTE)
  set(root "${CMAKE_BINARY_DIR}/platform_include")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${platform_dir}" "${root}/platform" SYMBOLIC)
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()
