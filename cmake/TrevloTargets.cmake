# Helpers that keep the per-folder CMakeLists small: every folder is one library (or one
# program, or one test executable) built from all the .cpp files it holds.

set(TREVLO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough)

function(trevlo_compile_options target)
  target_compile_options(${target} PRIVATE ${TREVLO_WARNINGS})
  if(TREVLO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A reproducible build (the package): no path of the machine it was built on reaches the
# programs (__FILE__ in assertions, debug information), as Debian's reproducible builds map
# them, so two builds of one commit in different folders give the same bytes.
if(TREVLO_REPRODUCIBLE)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()

# The fuzz build runs every target under both sanitizers as well.
if(TREVLO_SANITIZE OR TREVLO_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build instruments every library for libFuzzer's coverage feedback; only the fuzz
# targets link libFuzzer itself (fuzz/CMakeLists.txt).
if(TREVLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TREVLO_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link
                      -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt
                      -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/sanitize-ignore.txt)
endif()

# trevlo_library(NAME [FOLDERS folder...] [DEPS lib...]): a library of all .cpp files in the
# current folder and in the given subfolders, or a header-only interface library when there
# are none.
function(trevlo_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    trevlo_compile_options(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Relative relocations packed (DT_RELR) where the linker and the C library take them: the
# loader applies a word of bitmap for 63 of them instead of an entry each.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TREVLO_HAVE_RELR)
set(TREVLO_RELR_FLAG "")
if(TREVLO_HAVE_RELR)
  set(TREVLO_RELR_FLAG "-Wl,-z,pack-relative-relocs")
endif()

# trevlo_program(NAME [EXCLUDE file...] [DEPS lib...]): a program of all .cpp files in the
# current folder but the excluded ones (those a library of the folder holds).
function(trevlo_program name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  trevlo_compile_options(${name})
  if(TREVLO_STATIC)
    target_link_options(${name} PRIVATE -static)
  elseif(TREVLO_SELF_CONTAINED)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc ${TREVLO_RELR_FLAG})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# trevlo_test(NAME LABEL label [DEPS lib...]): one GoogleTest executable of all .cpp files in
# the current folder; its cases are registered with CTest under the given label.
function(trevlo_test name)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # Every --json output a test makes is checked against its schema.
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/support/gtest/json_output_check.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} trevlo_test_support GTest::gmock
      GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
      TREVLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TREVLO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  trevlo_compile_options(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()

# trevlo_bench(NAME [DEPS lib...]): one Google Benchmark executable.
function(trevlo_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} trevlo_test_support benchmark::benchmark)
  trevlo_compile_options(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
