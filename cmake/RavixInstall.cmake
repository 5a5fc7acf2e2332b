# What `cmake --install` puts under the prefix for the acquisition and
# processing programs (plain C) that call the modules: the libraries, their
# headers, one pkg-config file per module, and the programs.

# ravix_install_pkgconfig(NAME DESCRIPTION LIBS [REQUIRES] [CFLAGS])
function(ravix_install_pkgconfig name description libs)
  cmake_parse_arguments(PC "" "REQUIRES;CFLAGS" "" ${ARGN})
  set(PC_NAME ${name})
  set(PC_DESCRIPTION ${description})
  set(PC_LIBS ${libs})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ravix_module.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

set(ravix_include_dest ${CMAKE_INSTALL_INCLUDEDIR}/ravix)

install(TARGETS ravix_udp ravix_cuda ravix_calib_cuda)
install(FILES udp/ravix_udp.h beamformer/ravix_cuda.h calibration/ravix_calib_cuda.h DESTINATION ${ravix_include_dest})
foreach(program IN ITEMS graftel ravix_voltplot ravix_pipeline ravix_transpose_demo)
  if(TARGET ${program})
    install(TARGETS ${program})
  endif()
endforeach()

ravix_install_pkgconfig(ravix_udp "Voltage packet header codec and capture buffer" "-lravix_udp")
ravix_install_pkgconfig(ravix_hostgpu "Host execution layer standing in for the CUDA runtime" "-lravix_hostgpu")
ravix_install_pkgconfig(ravix_cuda "GPU beamformer (host execution layer build)" "-lravix_cuda" REQUIRES ravix_hostgpu)
ravix_install_pkgconfig(ravix_calib_cuda "GPU calibration (host execution layer build)" "-lravix_calib_cuda"
  REQUIRES ravix_hostgpu)
ravix_install_pkgconfig(ravix_util "Voltage frame diagnostics and plots" "-lravix_util" REQUIRES "fftw3f cpgplot")
ravix_install_pkgconfig(ravix_formats "Voltage recording readers, filterbank and DADA writers" "-lravix_formats" REQUIRES fftw3f)

if(RAVIX_NVCC_ENABLED)
  # The directory of the runtime library file itself: the toolkit's lib/ may
  # hold no runtime at all (it lives in lib64/ or targets/<arch>/lib), and a
  # library directory outside the loader's default path needs an rpath.
  get_target_property(cudart_location CUDA::cudart IMPORTED_LOCATION)
  get_filename_component(cudart_file "${cudart_location}" REALPATH)
  get_filename_component(cudart_dir "${cudart_file}" DIRECTORY)
  set(cuda_libs "-L${cudart_dir} -Wl,-rpath,${cudart_dir} -lcudart -lstdc++")
  set(cuda_cflags "-DRAVIX_REAL_CUDA -I${CUDAToolkit_INCLUDE_DIRS}")
  ravix_install_pkgconfig(ravix_cuda_nvcc "GPU beamformer for real GPUs" "-lravix_cuda_nvcc ${cuda_libs}"
    CFLAGS "${cuda_cflags}")
  ravix_install_pkgconfig(ravix_calib_cuda_nvcc "GPU calibration for real GPUs" "-lravix_calib_cuda_nvcc ${cuda_libs}"
    CFLAGS "${cuda_cflags}")
endif()
