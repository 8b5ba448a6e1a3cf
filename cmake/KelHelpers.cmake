# Shared CMake helpers.

# Deliverables resolve every name at link time, except in the fuzz build,
# where the program supplies clang's static sanitizer runtime.
if(NOT DEFINED KEL_NO_UNDEFINED)
  set(KEL_NO_UNDEFINED -Wl,--no-undefined)
endif()

# Adds every immediate subdirectory of the current source dir that holds
# a CMakeLists.txt, in sorted order.
function(kel_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kel_scaffolding(): the current folder's targets are test scaffolding that
# never ships (stand-ins and doubles that only tests and the example start).
# The sanitizer test build keeps AddressSanitizer for them but not
# UndefinedBehaviorSanitizer's checks, a third of their compile time; the
# fuzz build checks what its targets reach with both. Whatever goes into an
# installed file keeps every check (scripts/check-sanitized).
function(kel_scaffolding)
  if(KEL_SANITIZE AND NOT KEL_FUZZ)
    add_compile_options(-fno-sanitize=undefined)
  endif()
endfunction()

# kel_unity_build(<target>): the target's sources compile as unity files of
# KEL_UNITY_BUILD_BATCH_SIZE sources each, so shared headers are parsed and
# their templates instantiated once per batch instead of once per source. A
# source whose file-local names (anonymous namespace, statics, macros) clash
# with another one's of the same target is kept out with
#   set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
function(kel_unity_build target)
  if(KEL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${KEL_UNITY_BUILD_BATCH_SIZE})
    # A type in an anonymous namespace is fine in a source file; included
    # into a unity file, GCC takes the file for a header and warns.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# kel_static_library(NAME <target> [NO_UNITY] [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A static, position-independent library, compiled as unity files unless
# NO_UNITY (sources that each define the same file-local names, such as a
# per-file status id). Without SOURCES, every *.cpp and *.c
# below the current source dir (not descending into folders that have their
# own CMakeLists.txt) is compiled.
function(kel_static_library)
  cmake_parse_arguments(A "NO_UNITY" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB_RECURSE A_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    file(GLOB_RECURSE owned LIST_DIRECTORIES false CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(cm IN LISTS owned)
      get_filename_component(subdir ${cm} DIRECTORY)
      list(FILTER A_SOURCES EXCLUDE REGEX "^${subdir}/")
    endforeach()
  endif()
  add_library(${A_NAME} STATIC ${A_SOURCES})
  if(NOT A_NO_UNITY)
    kel_unity_build(${A_NAME})
  endif()
  if(KEL_LIBRARY_PCH)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kel_library_use_pch [[${A_NAME}]])")
  endif()
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  if(A_PRIVATE_DEPS)
    target_link_libraries(${A_NAME} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

# The standard headers most library sources include. Their parse is most of
# a library source's compile time; they are precompiled once per set of
# compile options. Only standard headers go here: definitions a library adds
# (its own, or those of Boost and the like) do not change them.
set(KEL_LIBRARY_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <unordered_map> <utility> <vector>)

# Gives library <target> the precompiled standard headers built with its
# compile options (called at the end of the target's folder, so options set
# after kel_static_library count).
function(kel_library_use_pch target)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  string(MD5 key "${options}")
  string(SUBSTRING ${key} 0 8 key)
  set(host kel_library_pch_${key})
  if(NOT TARGET ${host})
    set(stub ${CMAKE_BINARY_DIR}/kel_library_pch.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Builds the precompiled library headers.\n")
    add_library(${host} OBJECT ${stub})
    set_property(TARGET ${host} PROPERTY COMPILE_OPTIONS "${options}")
    target_precompile_headers(${host} PRIVATE ${KEL_LIBRARY_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# kel_shared_library(NAME <target> OUTPUT <file base without lib, e.g. kelvornDB>
#                    SOVERSION <n> EXPORTS <file listing exported names>
#                    [SOURCES ...] [DEPS ...])
# A deliverable: a shared library with only the names listed in EXPORTS visible.
# Without SOURCES it compiles nothing of its own: its code comes from DEPS
# linked whole ("$<LINK_LIBRARY:WHOLE_ARCHIVE,lib>"), so static libraries the
# tests link are not compiled a second time.
function(kel_shared_library)
  cmake_parse_arguments(A "" "NAME;OUTPUT;SOVERSION;EXPORTS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    set(A_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_library.cpp)
    # Written only when its content changes, so a re-configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${A_SOURCES} CONTENT "// The code lives in the libraries linked whole.\n")
  endif()
  add_library(${A_NAME} SHARED ${A_SOURCES})
  set_target_properties(${A_NAME} PROPERTIES
    OUTPUT_NAME ${A_OUTPUT} SOVERSION ${A_SOVERSION} VERSION ${A_SOVERSION})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  if(A_EXPORTS)
    set(vs ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.map)
    file(STRINGS ${A_EXPORTS} names REGEX "^[A-Za-z_]")
    set(body "{\n  global:\n")
    foreach(n IN LISTS names)
      string(APPEND body "    ${n};\n")
    endforeach()
    string(APPEND body "  local: *;\n};\n")
    file(GENERATE OUTPUT ${vs} CONTENT "${body}")
    target_link_options(${A_NAME} PRIVATE -Wl,--version-script=${vs} ${KEL_NO_UNDEFINED})
    set_property(TARGET ${A_NAME} APPEND PROPERTY LINK_DEPENDS ${A_EXPORTS})
  endif()
endfunction()

# kel_link_back(<library> <dependency>): <library> calls back into
# <dependency>, which itself links <library> (two static libraries that need
# each other). Programs linking the static libraries get <dependency> again
# after <library>; a deliverable links <dependency> whole and needs no second
# copy (naming it plainly there would clash with the whole-archive link).
function(kel_link_back library dependency)
  target_link_libraries(${library} INTERFACE
    "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>>:${dependency}>")
endfunction()

# kel_gtest(NAME <short name> LABEL <folder> [SOURCES ...] [LIBS ...])
# One GoogleTest program and one ctest entry. Without SOURCES, every *.cpp in
# the current source dir is compiled.
# kel_gtest(NAME <name> LABEL <label> [SOURCES ...] [LIBS ...] [SHARDS <n>]):
# the program test_<name>, run as the test <name>; with SHARDS, as the tests
# <name>-1 to <name>-<n>, each running its share of the program's tests
# (GoogleTest's sharding), so a long program is spread over the cores and
# no share nears the time-out.
function(kel_gtest)
  cmake_parse_arguments(A "" "NAME;LABEL;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_SOURCES)
    message(STATUS "test_${A_NAME}: no sources yet, skipped")
    return()
  endif()
  set(target test_${A_NAME})
  add_executable(${target} ${A_SOURCES})
  kel_test_build_speed(${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${A_LIBS} kel_testsupport GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${target} PRIVATE
    KEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KEL_SHARED_DIR="${KEL_SHARED_DIR}")
  # Long tests start first (KEL_TEST_COSTS, tests/CMakeLists.txt).
  set(seconds 0)
  list(FIND KEL_TEST_COSTS ${A_NAME} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET KEL_TEST_COSTS ${at} seconds)
  endif()
  if(NOT A_SHARDS)
    kel_gtest_run(${A_NAME} ${target} "${A_LABEL}" ${seconds} "")
    set_property(TARGET ${target} PROPERTY KEL_TESTS ${A_NAME})
    return()
  endif()
  math(EXPR last "${A_SHARDS} - 1")
  math(EXPR seconds "${seconds} / ${A_SHARDS}")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    kel_gtest_run(${A_NAME}-${number} ${target} "${A_LABEL}" ${seconds}
                  "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${index}")
    set_property(TARGET ${target} APPEND PROPERTY KEL_TESTS ${A_NAME}-${number})
  endforeach()
endfunction()

# The tests that run the program of kel_gtest(NAME <name>): <name>, or its
# shares.
function(kel_gtest_tests name out)
  get_property(tests TARGET test_${name} PROPERTY KEL_TESTS)
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

function(kel_gtest_run name target label seconds environment)
  add_test(NAME ${name} COMMAND ${target})
  # The sanitizer runtime's dlopen ignores RUNPATH: name build/lib explicitly
  # so libraries loaded by name (plug-ins, relocation library) are found.
  set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT 600
                       ENVIRONMENT "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib;${environment}")
  if(NOT environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib")
  endif()
  if(seconds GREATER 0)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()

# Build speed of a test program (or of a helper program or library of the
# tests that includes GoogleTest): its sources compile as one or a few unity
# files, and it reuses the shared precompiled test headers (tests/CMakeLists.txt,
# KEL_TEST_PCH_HEADERS). The header is chosen at the end of the calling
# folder, so compile options set on the target after kel_gtest count: targets
# with the same options share one precompiled header.
# A source that cannot join a unity file (it defines macros or names that
# clash with another file's) is kept out with
#   set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# kel_test_build_speed(<target> [NO_UNITY]): NO_UNITY keeps every source on
# its own, for programs whose sources share file-local names.
function(kel_test_build_speed target)
  cmake_parse_arguments(A "NO_UNITY" "" "" ${ARGN})
  if(KEL_UNITY_BUILD AND NOT A_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${KEL_UNITY_BUILD_BATCH_SIZE})
    # A fixture in an anonymous namespace is fine in a source file; included
    # into a unity file, GCC takes the file for a header and warns.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    # Helpers from other folders are shared by several programs and keep
    # their file-local names: they compile on their own.
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
      cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${source} NORMALIZE inside)
      if(NOT inside)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  kel_test_code_options(${target})
  if(KEL_TEST_PCH)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kel_test_use_pch [[${target}]])")
  endif()
endfunction()

# kel_test_code_options(<target>): the sanitizer build's options for code that
# only drives the libraries (tests, the fuzz targets' replay programs).
# The sanitizer build optimises the libraries under test (-Og); the tests'
# own code compiles unoptimised, in about half the time.
# UndefinedBehaviorSanitizer's checks cost a third of a test file's compile
# time (gmock's templates above all), and AddressSanitizer's check of every
# load and store another tenth. The libraries under test keep every check;
# test code keeps AddressSanitizer's redzones around its stack and global
# buffers (heap blocks get theirs from the runtime), which catch a library
# writing past a test's buffer, but its own loads and stores go unchecked.
function(kel_test_code_options target)
  if(KEL_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE --param=asan-instrument-reads=0
                                               --param=asan-instrument-writes=0)
    endif()
  endif()
endfunction()

# Gives <target> the precompiled test headers built with its compile options.
function(kel_test_use_pch target)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  # Position-independent code for a program, or for a library.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    list(PREPEND options -fPIE)
  else()
    list(PREPEND options -fPIC)
  endif()
  string(MD5 key "${options}")
  string(SUBSTRING ${key} 0 8 key)
  set(host kel_test_pch_${key})
  if(NOT TARGET ${host})
    # An object library compiled like the target, whose only job is to build
    # the header.
    set(stub ${CMAKE_BINARY_DIR}/tests/kel_test_pch.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Builds the precompiled test headers.\n")
    add_library(${host} OBJECT ${stub})
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${host} PRIVATE ${options})
    target_link_libraries(${host} PRIVATE GTest::gtest)
    target_precompile_headers(${host} PRIVATE ${KEL_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# kel_test_objects(NAME <target> SOURCES ... [LIBS ...])
# Test helpers that several test programs link, compiled once as an object
# library (its objects go whole into every program, so helpers that register
# themselves with GoogleTest stay registered). Built like the test programs.
function(kel_test_objects)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${A_NAME} OBJECT ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS} kel_testsupport GTest::gtest GTest::gmock
                        Threads::Threads)
  target_compile_definitions(${A_NAME} PRIVATE
    KEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KEL_SHARED_DIR="${KEL_SHARED_DIR}")
  kel_test_build_speed(${A_NAME} NO_UNITY)
endfunction()

# kel_benchmark(NAME <short name> [SOURCES ...] [LIBS ...])
function(kel_benchmark)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_SOURCES)
    message(STATUS "bench_${A_NAME}: no sources yet, skipped")
    return()
  endif()
  set(target bench_${A_NAME})
  add_executable(${target} ${A_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  # Timed in the optimised build only; the sanitizer build just compiles them
  # (uninstrumented and unoptimised: they link the instrumented libraries).
  if(KEL_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=all)
  endif()
  target_compile_definitions(${target} PRIVATE
    KEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KEL_SHARED_DIR="${KEL_SHARED_DIR}")
endfunction()

# kel_foundation_component(NAME <target> [NO_UNITY] [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...])
# A foundation component; it becomes part of kelfoundation.
function(kel_foundation_component)
  cmake_parse_arguments(A "NO_UNITY" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(unity "")
  if(A_NO_UNITY)
    set(unity NO_UNITY)
  endif()
  kel_static_library(NAME ${A_NAME} ${unity} SOURCES ${A_SOURCES} DEPS ${A_DEPS}
                     PRIVATE_DEPS ${A_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY KEL_FOUNDATION_COMPONENTS ${A_NAME})
endfunction()
