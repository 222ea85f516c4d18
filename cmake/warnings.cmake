# Warnings for our own targets (third-party trees keep their own flags).
function(voxquill_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()
