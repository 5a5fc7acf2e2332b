# The nvcc build: every GPU module again from the same sources, compiled by
# nvcc for RAVIX_CUDA_ARCHITECTURES and linked against the real CUDA runtime,
# and every GPU test again against it. With no device those tests skip.
if(RAVIX_WITH_NVCC STREQUAL "AUTO")
  include(CheckLanguage)
  check_language(CUDA)
  if(CMAKE_CUDA_COMPILER)
    set(RAVIX_NVCC_ENABLED ON)
  endif()
elseif(RAVIX_WITH_NVCC)
  set(RAVIX_NVCC_ENABLED ON)
endif()

if(RAVIX_NVCC_ENABLED)
  set(CMAKE_CUDA_ARCHITECTURES ${RAVIX_CUDA_ARCHITECTURES})
  set(CMAKE_CUDA_STANDARD 17)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  enable_language(CUDA)
  find_package(CUDAToolkit REQUIRED)
  # Same arithmetic as the host build: no contraction into fused operations
  # except where a kernel asks for one with __fmaf_rn.
  set(RAVIX_NVCC_FLAGS --fmad=false -Xcompiler=-ffp-contract=off)
  if(RAVIX_WERROR)
    list(APPEND RAVIX_NVCC_FLAGS -Werror=all-warnings)
  endif()

  get_property(modules GLOBAL PROPERTY RAVIX_GPU_MODULES)
  foreach(module IN LISTS modules)
    get_property(sources GLOBAL PROPERTY RAVIX_GPU_MODULE_${module}_SOURCES)
    get_property(dir GLOBAL PROPERTY RAVIX_GPU_MODULE_${module}_DIR)
    # Static: nvcc gives kernel stubs hidden visibility, so only code linked
    # into the same binary can launch a kernel directly.
    add_library(${module}_nvcc STATIC ${sources})
    set_target_properties(${module}_nvcc PROPERTIES CUDA_RUNTIME_LIBRARY Shared)
    target_compile_options(${module}_nvcc PRIVATE $<$<COMPILE_LANGUAGE:CUDA>:${RAVIX_NVCC_FLAGS}>)
    target_include_directories(${module}_nvcc PUBLIC ${dir} ${PROJECT_SOURCE_DIR}/hostgpu ${PROJECT_SOURCE_DIR}/gpusupport)
    target_compile_definitions(${module}_nvcc PUBLIC RAVIX_REAL_CUDA)
    target_link_libraries(${module}_nvcc PUBLIC CUDA::cudart)
    install(TARGETS ${module}_nvcc)
  endforeach()

  if(RAVIX_BUILD_TESTS)
    get_property(tests GLOBAL PROPERTY RAVIX_GPU_TESTS)
    foreach(test IN LISTS tests)
      get_property(sources GLOBAL PROPERTY RAVIX_GPU_TEST_${test}_SOURCES)
      get_property(module GLOBAL PROPERTY RAVIX_GPU_TEST_${test}_MODULE)
      get_property(libs GLOBAL PROPERTY RAVIX_GPU_TEST_${test}_LIBS)
      list(REMOVE_ITEM libs ravix_hostgpu)
      # The toolkit's cuFFT in place of the host layer's.
      list(TRANSFORM libs REPLACE "^ravix_cufft$" "CUDA::cufft")
      ravix_add_gtest(${test}_nvcc
        SOURCES ${sources} ${PROJECT_SOURCE_DIR}/tests/support/require_device.cpp
        LIBS ${module}_nvcc ${libs} LABELS nvcc)
    endforeach()
  endif()
endif()
