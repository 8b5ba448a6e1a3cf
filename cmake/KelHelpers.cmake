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

# kel_static_library(NAME <target> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
# A static, position-independent library. Without SOURCES, every *.cpp and *.c
# below the current source dir (not descending into folders that have their
# own CMakeLists.txt) is compiled.
function(kel_static_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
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
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  if(A_PRIVATE_DEPS)
    target_link_libraries(${A_NAME} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

# kel_shared_library(NAME <target> OUTPUT <file base without lib, e.g. kelvornDB>
#                    SOVERSION <n> EXPORTS <file listing exported names>
#                    [SOURCES ...] [DEPS ...])
# A deliverable: a shared library with only the names listed in EXPORTS visible.
function(kel_shared_library)
  cmake_parse_arguments(A "" "NAME;OUTPUT;SOVERSION;EXPORTS" "SOURCES;DEPS" ${ARGN})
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

# kel_gtest(NAME <short name> LABEL <folder> [SOURCES ...] [LIBS ...])
# One GoogleTest program and one ctest entry. Without SOURCES, every *.cpp in
# the current source dir is compiled.
function(kel_gtest)
  cmake_parse_arguments(A "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_SOURCES)
    message(STATUS "test_${A_NAME}: no sources yet, skipped")
    return()
  endif()
  set(target test_${A_NAME})
  add_executable(${target} ${A_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${A_LIBS} kel_testsupport GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${target} PRIVATE
    KEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KEL_SHARED_DIR="${KEL_SHARED_DIR}")
  add_test(NAME ${A_NAME} COMMAND ${target})
  # The sanitizer runtime's dlopen ignores RUNPATH: name build/lib explicitly
  # so libraries loaded by name (plug-ins, relocation library) are found.
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABEL}" TIMEOUT 600
                       ENVIRONMENT "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib")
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
  target_compile_definitions(${target} PRIVATE
    KEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KEL_SHARED_DIR="${KEL_SHARED_DIR}")
endfunction()

# kel_foundation_component(NAME <target> [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...])
# A foundation component; it becomes part of kelfoundation.
function(kel_foundation_component)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  kel_static_library(NAME ${A_NAME} SOURCES ${A_SOURCES} DEPS ${A_DEPS}
                     PRIVATE_DEPS ${A_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY KEL_FOUNDATION_COMPONENTS ${A_NAME})
endfunction()
