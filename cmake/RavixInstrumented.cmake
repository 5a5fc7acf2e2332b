# The instrumented host build (RAVIX_INSTRUMENTED=ON): clang 16 or later
# compiles the kernel sources with a call before every load and store, which
# the host layer attributes to the running kernel, block, warp and lane. It
# feeds the memory profile and its report. Only kernel sources are
# instrumented; the host layer and the rest of the project are not. Off, the
# build is as without this file.
option(RAVIX_INSTRUMENTED "Instrument the GPU kernels' loads and stores on the host layer (clang >= 16)" OFF)

if(RAVIX_INSTRUMENTED)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "RAVIX_INSTRUMENTED needs clang 16 or later as the C++ compiler "
                        "(e.g. -DCMAKE_CXX_COMPILER=clang++-16); clang 14 ignores the load and store tracing")
  endif()
  # trace-loads/trace-stores only come with one of the coverage modes; the
  # inline counters cost the least. Vectorising loops would merge the loads
  # of several iterations into one, which a GPU thread does not do; the
  # vectorising of neighbouring values stays, so that a float2 is read as one
  # 8-byte access, as on a GPU, rather than as two 4-byte halves.
  set(RAVIX_INSTRUMENT_FLAGS
    -fsanitize-coverage=trace-loads,trace-stores,inline-8bit-counters -fno-vectorize)
endif()

# ravix_instrument_sources(src...): kernel sources whose accesses are traced
# in the instrumented build; nothing otherwise.
function(ravix_instrument_sources)
  if(RAVIX_INSTRUMENTED)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${RAVIX_INSTRUMENT_FLAGS})
  endif()
endfunction()
