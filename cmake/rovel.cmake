# Shared build settings and helpers for every module.

# Unity builds: a target's C++ files compiled a few at a time as one unit, so that the headers
# they share are parsed, and the inline and template code they share is compiled, once a unit
# rather than once a file. A build folder of its own can turn it off to compile each file alone
# (as an editor's compile commands do).
option(ROVEL_UNITY "Compile each library's and test's files a few at a time as one unit" ON)
set(ROVEL_UNITY_BATCH 8 CACHE STRING "Files a unit at most")

# Objects are the same in every clone: __FILE__ and source places name files from the source
# root, and the debug lines name the build folder "."; ccache's base folder is the source root,
# so it hands the compiler paths relative to the build folder and, the build folder mapped,
# leaves it out of its hash. A clone in another folder, built in the same place inside it,
# reuses the objects of one built before it.
add_compile_options(-fdebug-prefix-map=${PROJECT_BINARY_DIR}=. -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# g++ starts collecting its garbage at 128 MB of heap and collects again each time the heap
# doubles: in a unit of a few files that marking is about a tenth of its compile time. From
# 512 MB on it collects rarely or never (the largest units peak near 1.2 GB instead of 0.9);
# the objects are the same, bar the options the debug information records.
add_compile_options("$<$<OR:$<COMPILE_LANG_AND_ID:C,GNU>,$<COMPILE_LANG_AND_ID:CXX,GNU>>:--param=ggc-min-heapsize=524288>")
# mold links the test executables, each over most of the static libraries, several times
# faster than ld.
find_program(ROVEL_MOLD mold)
if(ROVEL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
set(ROVEL_CCACHE "")
if(CCACHE)
  set(ROVEL_CCACHE env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${CCACHE})
endif()
# A unit that fails to compile as one is compiled file by file (cmake/unity_fallback).
set(ROVEL_LAUNCHER "")
if(ROVEL_UNITY)
  set(ROVEL_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/unity_fallback)
endif()
if(ROVEL_LAUNCHER OR ROVEL_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ROVEL_LAUNCHER} ${ROVEL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ROVEL_LAUNCHER} ${ROVEL_CCACHE})
endif()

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

# rovel_unity(target): batches target's .cpp files into units. The units include each file by
# its path from the source root (found through the root's include folder), so a unit's text is
# the same in every clone and a compiler cache with base_dir shares it; __FILE__ in a file reads
# as before. Files of one unit must not define the same file-local name: rename such a helper,
# or give the files a common word in the source property ROVEL_UNITY_APART (a list) and they go
# to different units; a file with ROVEL_UNITY_ALONE set is compiled by itself, and a target
# with the property ROVEL_UNITY set to OFF compiles each of its files alone. Called at the end of
# the target's folder, after every target_sources.
function(rovel_unity name)
  get_target_property(wanted ${name} ROVEL_UNITY)
  if(wanted STREQUAL "OFF")
    return()
  endif()
  get_target_property(srcs ${name} SOURCES)
  get_target_property(dir ${name} SOURCE_DIR)
  get_target_property(bin ${name} BINARY_DIR)
  set(kept "")
  set(batch "")
  set(root "${PROJECT_SOURCE_DIR}/")
  string(LENGTH "${root}" root_length)
  foreach(src ${srcs})
    set(path "${src}")
    if(NOT path MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${path}")
      set(path "${dir}/${path}")
    endif()
    cmake_path(NORMAL_PATH path)
    get_source_file_property(alone "${path}" TARGET_DIRECTORY ${name} ROVEL_UNITY_ALONE)
    string(FIND "${path}" "${root}" at)
    string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build)
    if(path MATCHES "\\.cpp$" AND at EQUAL 0 AND in_build EQUAL -1 AND NOT alone)
      list(APPEND batch "${path}")
    else()
      list(APPEND kept "${src}")
    endif()
  endforeach()
  list(LENGTH batch count)
  if(count LESS 2)
    return()
  endif()
  # As many units as the batch size asks, and at least as many as files that share a
  # ROVEL_UNITY_APART word; the files spread evenly over them, each to the first unit with room
  # that holds none of its words.
  math(EXPR nunits "(${count} + ${ROVEL_UNITY_BATCH} - 1) / ${ROVEL_UNITY_BATCH}")
  set(all_words "")
  foreach(path ${batch})
    get_source_file_property(apart "${path}" TARGET_DIRECTORY ${name} ROVEL_UNITY_APART)
    if(apart)
      list(APPEND all_words ${apart})
    endif()
  endforeach()
  set(words ${all_words})
  list(REMOVE_DUPLICATES words)
  foreach(word ${words})
    set(sharing ${all_words})
    list(FILTER sharing INCLUDE REGEX "^${word}$")
    list(LENGTH sharing n)
    if(n GREATER nunits)
      set(nunits ${n})
    endif()
  endforeach()
  math(EXPR per "(${count} + ${nunits} - 1) / ${nunits}")
  set(open 0)
  foreach(path ${batch})
    get_source_file_property(apart "${path}" TARGET_DIRECTORY ${name} ROVEL_UNITY_APART)
    if(NOT apart)
      set(apart "")
    endif()
    set(u 0)
    while(TRUE)
      if(u EQUAL open)
        set(files_${u} "")
        set(words_${u} "")
        math(EXPR open "${open} + 1")
      endif()
      list(LENGTH files_${u} size)
      set(fits TRUE)
      if(NOT size LESS per)
        set(fits FALSE)
      endif()
      foreach(word ${apart})
        if(word IN_LIST words_${u})
          set(fits FALSE)
        endif()
      endforeach()
      if(fits)
        break()
      endif()
      math(EXPR u "${u} + 1")
    endwhile()
    string(SUBSTRING "${path}" ${root_length} -1 rel)
    list(APPEND files_${u} "${rel}")
    list(APPEND words_${u} ${apart})
  endforeach()
  math(EXPR last "${open} - 1")
  foreach(u RANGE ${last})
    list(LENGTH files_${u} size)
    if(size EQUAL 1)
      list(APPEND kept "${root}${files_${u}}")
      continue()
    endif()
    set(text "// Compiles these files as one unit (the build's unity batches).\n")
    foreach(rel ${files_${u}})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    set(file "${bin}/unity/${name}_${u}.cpp")
    set(old "")
    if(EXISTS "${file}")
      file(READ "${file}" old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE "${file}" "${text}")
    endif()
    list(APPEND kept "${file}")
    # g++ takes a file that another includes for a header, and warns of its classes that hold
    # a type of the anonymous namespace (it would stand for a different type in each file
    # including it): in a unit, every such class is the unit's own.
    set_source_files_properties("${file}" TARGET_DIRECTORY ${name} PROPERTIES
      COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  endforeach()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept})
endfunction()

# rovel_unity_later(target): rovel_unity at the end of the folder now being read.
function(rovel_unity_later name)
  if(ROVEL_UNITY)
    # The target's name goes in now: a deferred call reads its variables when it runs.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL rovel_unity [[${name}]])")
  endif()
endfunction()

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
    rovel_unity_later(${name})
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

# Test code is compiled at -Og, the code it tests at the build type's level (its libraries):
# the largest test units compile in a tenth less time than at -O1, which took about two thirds
# of -O2's, and the tests' checks are the same. Empty keeps the build type's level.
set(ROVEL_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation of the test executables' own code")
set(_rovel_test_optimize "")
if(ROVEL_TEST_OPTIMIZE)
  set(_rovel_test_optimize "$<$<NOT:$<CONFIG:Debug>>:${ROVEL_TEST_OPTIMIZE}>")
endif()

# The test executables share one precompiled GoogleTest header: parsing gtest.h costs a test
# file about as much as the rest of its compile, in each of some four hundred files.
option(ROVEL_TEST_PCH "Share one precompiled GoogleTest header across the test executables" ON)

# ccache takes a precompiled header only with these sloppinesses (it hashes the header itself;
# the header's macros and time stamps it cannot see), and one made in the same build only when
# it does not check the header's times against the compile's start (ninja builds the header
# before any file that uses it). Given to the test targets only.
set(ROVEL_TEST_LAUNCHER "")
if(ROVEL_TEST_PCH AND CCACHE)
  execute_process(COMMAND ${CCACHE} -k sloppiness
                  OUTPUT_VARIABLE _rovel_sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE " " "" _rovel_sloppiness "${_rovel_sloppiness}")
  if(_rovel_sloppiness)
    string(APPEND _rovel_sloppiness ",")
  endif()
  set(ROVEL_TEST_LAUNCHER ${ROVEL_LAUNCHER} env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      "CCACHE_SLOPPINESS=${_rovel_sloppiness}pch_defines,time_macros,include_file_mtime,include_file_ctime" ${CCACHE})
endif()

# Test files that build windows include the framework's largest headers, which cost such a file
# about as much again as GoogleTest: the targets of such files share a second precompiled
# header that holds these besides GoogleTest. A target is given it when one of the files it is
# made with includes one of them.
set(ROVEL_TEST_PCH_FRAMEWORK ulra/testing/test_host.h view/tree.h view/binding.h
    window/window_tree.h window_host/window_host.h paint/instances.h)

# rovel_test_pch(target [SOURCES ...]): compiles target's files after a shared precompiled
# header: GoogleTest's, or GoogleTest's with the framework's largest headers where SOURCES
# include one of those.
function(rovel_test_pch name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  if(NOT ROVEL_TEST_PCH)
    return()
  endif()
  set(pch rovel_test_pch)
  set(headers <gtest/gtest.h>)
  string(REPLACE ";" "|" framework "${ROVEL_TEST_PCH_FRAMEWORK}")
  string(REPLACE "." "\\." framework "${framework}")
  foreach(src ${A_SOURCES})
    set(path "${src}")
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
    endif()
    if(path MATCHES "\\.cpp$" AND EXISTS "${path}")
      file(STRINGS "${path}" found REGEX "^#include \"(${framework})\"")
      if(found)
        set(pch rovel_test_pch_framework)
        foreach(header ${ROVEL_TEST_PCH_FRAMEWORK})
          foreach(dir ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/ulra/src)
            if(EXISTS "${dir}/${header}")
              list(APPEND headers "${dir}/${header}")
              break()
            endif()
          endforeach()
        endforeach()
        break()
      endif()
    endif()
  endforeach()
  if(NOT TARGET ${pch})
    set(stub ${PROJECT_BINARY_DIR}/${pch}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// The shared precompiled header's own target has this file only.\n")
    endif()
    add_library(${pch} OBJECT ${stub})
    target_link_libraries(${pch} PRIVATE rovel_base GTest::gtest)
    target_precompile_headers(${pch} PRIVATE ${headers})
    # The header is taken only where the macros it looks at are as they were: the threading
    # flag SDL's and GLib's flags bring (obsolete: _GNU_SOURCE has it all) goes to every test.
    target_compile_definitions(${pch} PRIVATE _REENTRANT)
    target_compile_options(${pch} PRIVATE ${_rovel_test_optimize})
    # The header itself is always compiled here, never taken from ccache: one made in another
    # checkout of the tree names that checkout's headers, whose include guards then miss ours.
    set_target_properties(${pch} PROPERTIES CXX_COMPILER_LAUNCHER "${ROVEL_LAUNCHER}")
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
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
  target_compile_options(${name} PRIVATE ${_rovel_test_optimize})
  rovel_test_pch(${name} SOURCES ${A_SOURCES})
  rovel_unity_later(${name})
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
  rovel_unity_later(${name})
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
