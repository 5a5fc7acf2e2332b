# Compiler warnings, sanitizers and the floating-point rules shared by every
# target of the project.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>"
  # Kernels must give the same bits on the host and on a GPU: no contraction
  # of a * b + c into a fused operation unless the code asks for one.
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off>")
if(RAVIX_WERROR)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
endif()
# Leak checks of sanitizer builds skip what the font library beneath the
# plotting library keeps for the life of the process. Tests and benchmarks
# hand these options to the programs they start.
set(RAVIX_LSAN_OPTIONS
  "print_suppressions=0:suppressions=${PROJECT_SOURCE_DIR}/tests/support/fontconfig.lsan.supp")
if(RAVIX_SANITIZE)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=${RAVIX_SANITIZE};-fno-omit-frame-pointer;-fno-sanitize-recover=all>")
  add_link_options("-fsanitize=${RAVIX_SANITIZE}")
endif()
