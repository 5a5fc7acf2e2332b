# GPU modules are CUDA C++ written once. Each is built twice from the same
# sources: against the host execution layer with the host compiler (always),
# and with nvcc against the real CUDA runtime (RavixNvcc.cmake, when enabled).

# ravix_add_gpu_module(NAME SOURCES a.cu... [PUBLIC_HEADERS h...])
function(ravix_add_gpu_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_HEADERS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_source_files_properties(${ARG_SOURCES} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-xc++")
  ravix_instrument_sources(${ARG_SOURCES})
  add_library(${name} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ravix>)
  target_link_libraries(${name} PUBLIC ravix_gpusupport)
  set_property(GLOBAL APPEND PROPERTY RAVIX_GPU_MODULES ${name})
  set_property(GLOBAL PROPERTY RAVIX_GPU_MODULE_${name}_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL PROPERTY RAVIX_GPU_MODULE_${name}_DIR ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# ravix_add_gpu_gtest(NAME SOURCES t.cpp... MODULE module [LIBS extra...])
# Host-layer test executable now; the nvcc build adds NAME_nvcc from the same
# sources, which skips visibly when no device is present.
function(ravix_add_gpu_gtest name)
  cmake_parse_arguments(ARG "" "MODULE" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  ravix_add_gtest(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_MODULE} ${ARG_LIBS} LABELS gpu)
  set_property(GLOBAL APPEND PROPERTY RAVIX_GPU_TESTS ${name})
  set_property(GLOBAL PROPERTY RAVIX_GPU_TEST_${name}_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL PROPERTY RAVIX_GPU_TEST_${name}_MODULE ${ARG_MODULE})
  set_property(GLOBAL PROPERTY RAVIX_GPU_TEST_${name}_LIBS "${ARG_LIBS}")
endfunction()
