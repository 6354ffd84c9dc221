# Shared build settings and helpers for every module.

add_library(rovel_base INTERFACE)
target_include_directories(rovel_base INTERFACE
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/ulra/src
  ${PROJECT_SOURCE_DIR}/zq/src
  ${PROJECT_SOURCE_DIR}/glintrove/src)
target_compile_options(rovel_base INTERFACE -Wall -Wextra)
# Loop heads on 32-byte boundaries, functions on 64. Short hot loops (a getter's reads, the
# graph's walks) otherwise run a tenth faster or slower with where the code happens to
# fall, and a change in one function moved every function after it.
target_compile_options(rovel_base INTERFACE $<$<CXX_COMPILER_ID:GNU>:-falign-loops=32 -falign-functions=64>)
target_compile_definitions(rovel_base INTERFACE ROVEL_VERSION="${PROJECT_VERSION}")

if(ULRA_FUZZ)
  # Every library of a fuzz build carries coverage and sanitizers; only fuzz targets link the driver.
  target_compile_options(rovel_base INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(rovel_base INTERFACE -fsanitize=address,undefined)
  add_custom_target(fuzz_all)
endif()

if(ULRA_SANITIZE)
  target_compile_options(rovel_base INTERFACE -fsanitize=${ULRA_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(rovel_base INTERFACE -fsanitize=${ULRA_SANITIZE})
endif()

# rovel_library(name [DIR dir] [DEPS ...]): a static library of every .cpp in dir.
function(rovel_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC rovel_base ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE rovel_base ${A_DEPS})
  endif()
endfunction()

# Every gui test runs under an X server and a session bus of its own (tools/ci/gui_run), so
# that ctest -j runs them side by side and a developer needs no xvfb-run around ctest. Put it
# before a gui test's command added with add_test; rovel_test does so by itself.
set(ROVEL_GUI_RUN ${PROJECT_SOURCE_DIR}/tools/ci/gui_run)
# The tests make the same demo data again and again: the demo maker keeps its encoded segments
# here (its own encoding in the key), so each kind is encoded once a build folder.
set(ROVEL_TEST_ENVIRONMENT ROVEL_DEMO_CACHE=${PROJECT_BINARY_DIR}/demo-cache)

# The test executables share one precompiled GoogleTest header: parsing gtest.h costs a test
# file about as much as the rest of its compile, in each of some four hundred files.
option(ROVEL_TEST_PCH "Share one precompiled GoogleTest header across the test executables" ON)

# ccache takes a precompiled header only with these sloppinesses (it hashes the header itself;
# the header's macros and time stamps it cannot see). Given to the test targets only.
set(ROVEL_TEST_LAUNCHER "")
if(ROVEL_TEST_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} -k sloppiness
                  OUTPUT_VARIABLE _rovel_sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE " " "" _rovel_sloppiness "${_rovel_sloppiness}")
  if(_rovel_sloppiness)
    string(APPEND _rovel_sloppiness ",")
  endif()
  set(ROVEL_TEST_LAUNCHER env "CCACHE_SLOPPINESS=${_rovel_sloppiness}pch_defines,time_macros"
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# rovel_test_pch(target): compiles target's files after the shared GoogleTest header.
function(rovel_test_pch name)
  if(NOT ROVEL_TEST_PCH)
    return()
  endif()
  if(NOT TARGET rovel_test_pch)
    set(stub ${PROJECT_BINARY_DIR}/rovel_test_pch.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// The shared precompiled header's own target has this file only.\n")
    endif()
    add_library(rovel_test_pch OBJECT ${stub})
    target_link_libraries(rovel_test_pch PRIVATE rovel_base GTest::gtest)
    target_precompile_headers(rovel_test_pch PRIVATE <gtest/gtest.h>)
    # The header is taken only where the macros it looks at are as they were: the threading
    # flag SDL's and GLib's flags bring (obsolete: _GNU_SOURCE has it all) goes to every test.
    target_compile_definitions(rovel_test_pch PRIVATE _REENTRANT)
    if(ROVEL_TEST_LAUNCHER)
      set_target_properties(rovel_test_pch PROPERTIES CXX_COMPILER_LAUNCHER "${ROVEL_TEST_LAUNCHER}")
    endif()
  endif()
  target_precompile_headers(${name} REUSE_FROM rovel_test_pch)
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  if(ROVEL_TEST_LAUNCHER)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${ROVEL_TEST_LAUNCHER}")
  endif()
endfunction()

# rovel_test(name LABEL unit|media|gui SOURCES ... LIBS ...): a GoogleTest executable under CTest.
function(rovel_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE rovel_base ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  rovel_test_pch(${name})
  if(A_LABEL STREQUAL "gui")
    # CTest and gtest discovery put a target's emulator before its every run (listing the
    # cases passes straight through).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ROVEL_GUI_RUN})
  endif()
  # Listed when ctest runs, not right after linking: running a fresh binary while a parallel
  # link still holds it open fails with "Text file busy" and stops the whole build.
  gtest_discover_tests(${name} PROPERTIES LABELS ${A_LABEL} ENVIRONMENT ${ROVEL_TEST_ENVIRONMENT}
                       DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

# rovel_tests_alone(test...): these CTest tests run with no other test beside them (RUN_SERIAL):
# the gui tests that measure time, rates, frames or processor use, whose figures move when other
# tests share the processors. A GoogleTest case exists only once ctest has
# listed its executable, so the property is set from a file ctest reads after the listings
# (a name it does not know it passes over).
function(rovel_tests_alone)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/rovel_tests_alone.cmake)
  get_property(listed DIRECTORY PROPERTY ROVEL_TESTS_ALONE SET)
  if(NOT listed)
    file(WRITE ${file} "")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    set_property(DIRECTORY PROPERTY ROVEL_TESTS_ALONE ON)
  endif()
  foreach(test ${ARGN})
    file(APPEND ${file} "set_tests_properties([==[${test}]==] PROPERTIES RUN_SERIAL ON)\n")
  endforeach()
endfunction()

# rovel_fuzz(name SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer target, only with ULRA_FUZZ.
# It is registered as a short CTest run (label fuzz) over its seed corpus, if any.
function(rovel_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ULRA_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE rovel_base ${A_LIBS})
  add_dependencies(fuzz_all ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(seeds "")
  if(A_CORPUS)
    set(seeds ${A_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND sh -c
    "mkdir -p ${work} && exec $<TARGET_FILE:${name}> -max_total_time=15 -rss_limit_mb=2048 -timeout=10 ${work} ${seeds}")
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()

# rovel_add_subdirs(): add every immediate subfolder that has its own CMakeLists.txt.
macro(rovel_add_subdirs)
  file(GLOB _rovel_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _rovel_children)
  foreach(_child ${_rovel_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
