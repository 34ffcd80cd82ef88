# hn_deliverable_objects(NAME DIR [EXCLUDE regex])
# Collects every .cpp/.c under DIR into the object library NAME_obj, which the
# deliverable and its tests link. New source files need no CMake edit.
function(hn_deliverable_objects name dir)
  cmake_parse_arguments(A "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(A_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  list(FILTER _srcs EXCLUDE REGEX "/(arm|neon|armv6)/")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    file(GLOB_RECURSE _arm CONFIGURE_DEPENDS ${dir}/*/arm/*.cpp ${dir}/*/armv6/*.cpp
         ${dir}/*/neon/*.cpp ${dir}/*/arm/*.S ${dir}/*/neon/*.S ${dir}/*/armv6/*.S)
    list(APPEND _srcs ${_arm})
  endif()
  if(NOT _srcs)
    set(_srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name}_obj OBJECT ${_srcs})
  target_include_directories(${name}_obj PUBLIC ${CMAKE_SOURCE_DIR}/${name} ${CMAKE_SOURCE_DIR})
endfunction()

# hn_test(NAME SOURCES... LIBS ...)
# One GoogleTest executable; its cases are registered with CTest one by one.
function(hn_test name)
  cmake_parse_arguments(A "HOST_ONLY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(A_HOST_ONLY AND NOT HN_HOST_ONLY_DEPS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    HN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HN_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    HN_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    HN_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
  set(_props TIMEOUT 600)
  if(A_LABELS)
    list(APPEND _props LABELS "${A_LABELS}")
  endif()
  if("threads" IN_LIST A_LABELS)
    add_dependencies(thread_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES ${_props})
endfunction()

# hn_tests_from_dir(NAME DIR LIBS ...): one test executable of all .cpp in DIR.
function(hn_tests_from_dir name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    hn_test(${name} SOURCES ${_srcs} ${ARGN})
  endif()
endfunction()

# hn_bench(NAME SOURCES... LIBS ...)
function(hn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# hn_libs_for_path(REL OUT): the library a test, benchmark or fuzz folder at
# REL (relative to its root) links: the deliverable or platform layer named by
# its first path component.
function(hn_libs_for_path rel out)
  string(REGEX MATCH "^[^/]+" _top "${rel}")
  if(_top STREQUAL "platform")
    string(REGEX REPLACE "^platform/([^/]+).*" "plat_\\1" _lib "${rel}")
    set(${out} ${_lib} PARENT_SCOPE)
  elseif(TARGET ${_top}_obj)
    set(${out} ${_top}_obj PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
