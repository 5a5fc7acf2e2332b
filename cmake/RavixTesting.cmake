# ravix_add_gtest(NAME SOURCES src... LIBS lib... [LABELS l...])
# Builds one GoogleTest executable and registers each of its tests with CTest.
# A test that calls GTEST_SKIP is reported by CTest as skipped, never passed.
function(ravix_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    RAVIX_BUILD_DIR="${PROJECT_BINARY_DIR}" RAVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}."
    PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]|no CUDA device:" LABELS "${ARG_LABELS}")
endfunction()
