# vrexa_library(NAME SOURCES ... [DEPS ...])
# One static library per subsystem; the repository root is the include root, so
# headers are included as "work/Work.h", "file/SharedFile.h".
#
# A library's sources are compiled a batch at a time, as test files are
# (below): most of their time is the same Boost and standard headers parsed
# again for each file. Helpers in a source's anonymous namespace must then not
# share a name with another source's of the same library, which the compiler
# reports. VREXA_LIBRARY_BATCH=1 compiles each source alone.
set(VREXA_LIBRARY_BATCH 8 CACHE STRING "Library sources compiled together in one batch")

function(vrexa_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  # Generated sources are compiled alone: a batch would not know to wait for them.
  set(_compiled "")
  set(_rest "")
  foreach(_source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE _absolute)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${_absolute} _generated)
    if(_source MATCHES "\\.cc$" AND NOT _generated)
      list(APPEND _compiled ${_source})
    else()
      list(APPEND _rest ${_source})
    endif()
  endforeach()
  vrexa_batches(${name} ${VREXA_LIBRARY_BATCH} _sources ${_compiled})
  add_library(${name} STATIC ${_sources} ${_rest})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# vrexa_test_code(TARGET): compile a test or test-support target for build
# time. Test sources are half of the build's compile time; they need line
# tables, not the optimiser. What they test stays at the build's own level.
# Under the sanitizers the optimiser costs the most (clang's address
# sanitizer compiles a test file twice as fast at -O0), and a test's own
# code is rarely where its time goes.
function(vrexa_test_code target)
  if(VREXA_SANITIZE STREQUAL "" AND NOT VREXA_FUZZ)
    target_compile_options(${target} PRIVATE -O1 -g1)
  else()
    target_compile_options(${target} PRIVATE -O0 -g1)
  endif()
endfunction()

# Test files are compiled a batch at a time: each repeats the same gtest,
# gmock and Boost parsing and template instantiation, which then happens once
# per batch (a third of the time under the sanitizers). A batch is one file
# that includes its test files by their path in the tree, so that the compiler
# cache finds it again from another clone. Each test file keeps its helpers in
# a namespace named after the file, where the anonymous namespaces of a batch
# would otherwise merge. VREXA_TEST_BATCH=1 compiles each file alone.
set(VREXA_TEST_BATCH 8 CACHE STRING "Test files compiled together in one batch")

# vrexa_batches(TARGET SIZE OUT_VARIABLE SOURCES...): the batch files of at
# most SIZE sources each for TARGET, written to the build tree only when they
# change; OUT_VARIABLE gets them and the sources (marked as not compiled
# themselves, so that editors and dependencies still see them).
function(vrexa_batches target size out)
  if(size LESS_EQUAL 1)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(_batches "")
  set(_text "")
  set(_count 0)
  set(_index 0)
  set(_sources ${ARGN})
  list(LENGTH _sources _left)
  # Batches of even size: 9 files make two batches of 5 and 4, not 8 and 1.
  if(_left EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR _batchCount "(${_left} + ${size} - 1) / ${size}")
  math(EXPR _batchSize "(${_left} + ${_batchCount} - 1) / ${_batchCount}")
  foreach(_source IN LISTS _sources)
    cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE _absolute)
    cmake_path(RELATIVE_PATH _absolute BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _relative)
    string(APPEND _text "#include \"${_relative}\"\n")
    set_source_files_properties(${_source} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR _count "${_count} + 1")
    math(EXPR _left "${_left} - 1")
    if(_count EQUAL _batchSize OR _left EQUAL 0)
      set(_batch ${CMAKE_CURRENT_BINARY_DIR}/${target}-batch${_index}.cc)
      file(CONFIGURE OUTPUT ${_batch} CONTENT "${_text}" @ONLY)
      list(APPEND _batches ${_batch})
      set(_text "")
      set(_count 0)
      math(EXPR _index "${_index} + 1")
    endif()
  endforeach()
  set(${out} ${_batches} ${_sources} PARENT_SCOPE)
endfunction()

# vrexa_test(NAME SOURCES ... [DEPS ...])
# A GoogleTest executable whose cases are registered with CTest one by one.
function(vrexa_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  # Only the test files themselves are batched: support files define what
  # several test files share, and some replace allocation functions.
  set(_tests ${ARG_SOURCES})
  list(FILTER _tests INCLUDE REGEX "Test\\.cc$")
  set(_support ${ARG_SOURCES})
  list(FILTER _support EXCLUDE REGEX "Test\\.cc$")
  vrexa_batches(${name} ${VREXA_TEST_BATCH} _sources ${_tests})
  list(APPEND _sources ${_support})
  add_executable(${name} ${_sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VREXA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vrexa_test_code(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

# vrexa_display_test_environment(TEST): what a test on the virtual display
# needs under the sanitizers. GTK and GLib are not built with them: the
# thread sanitizer cannot see their own locking and reports races inside
# them, so such tests are skipped there; the leak checker is told about the
# caches they keep for the process's life.
function(vrexa_display_test_environment test)
  set(_environment "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/gtk-leaks.supp")
  if(VREXA_SANITIZE STREQUAL "thread")
    list(APPEND _environment "VREXA_SKIP_DISPLAY=GTK is not built with the thread sanitizer")
  endif()
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${_environment})
endfunction()
