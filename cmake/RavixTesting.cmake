# Every test has a time limit close to what it needs, so that a hang costs
# seconds rather than CTest's default ten minutes. Limits are written for the
# plain build; sanitizer builds run several times slower and scale them.
set(RAVIX_TEST_TIMEOUT 20 CACHE STRING "Default time limit of one test in seconds, before scaling")
if(RAVIX_SANITIZE)
  set(RAVIX_TEST_TIME_SCALE 5 CACHE STRING "Factor applied to every test's time limit")
else()
  set(RAVIX_TEST_TIME_SCALE 1 CACHE STRING "Factor applied to every test's time limit")
endif()

# ravix_test_timeout(OUT_VAR [SECONDS]): the scaled limit of a test that needs
# SECONDS (default RAVIX_TEST_TIMEOUT) in the plain build.
function(ravix_test_timeout out)
  set(seconds ${RAVIX_TEST_TIMEOUT})
  if(ARGC GREATER 1)
    set(seconds ${ARGV1})
  endif()
  math(EXPR scaled "${seconds} * ${RAVIX_TEST_TIME_SCALE}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# ravix_set_test_timeout(TEST [SECONDS]): applies that limit to a test added
# with add_test.
function(ravix_set_test_timeout test)
  ravix_test_timeout(limit ${ARGN})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
endfunction()

# Python with the packages of tests/requirements.txt, which the install
# script puts in the project's virtual environment.
set(RAVIX_TEST_PYTHON "${PROJECT_SOURCE_DIR}/.venv/bin/python" CACHE FILEPATH
  "Python with the packages of tests/requirements.txt")

# ravix_add_python_test(NAME COMMAND args...): a check written in Python,
# run by the project's Python, with the leak options for what it starts.
function(ravix_add_python_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${RAVIX_TEST_PYTHON} ${ARG_COMMAND})
  ravix_test_timeout(limit)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "LSAN_OPTIONS=${RAVIX_LSAN_OPTIONS}" TIMEOUT ${limit})
endfunction()

# ravix_add_gtest(NAME SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its tests with CTest.
# A test that calls GTEST_SKIP is reported by CTest as skipped, never passed.
# Each test runs with the leak options, as the programs it starts do.
function(ravix_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    RAVIX_BUILD_DIR="${PROJECT_BINARY_DIR}" RAVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    RAVIX_LSAN_OPTIONS="${RAVIX_LSAN_OPTIONS}")
  ravix_test_timeout(limit ${ARG_TIMEOUT})
  set(properties SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]|no CUDA device:" TIMEOUT ${limit}
                 ENVIRONMENT "LSAN_OPTIONS=${RAVIX_LSAN_OPTIONS}")
  # Properties go in name-value pairs: an empty label list would take the
  # next name as its value and shift every pair after it.
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${limit}
    TEST_PREFIX "${name}."
    PROPERTIES ${properties})
endfunction()
