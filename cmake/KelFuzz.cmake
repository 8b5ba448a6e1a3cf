# The fuzz build (KEL_FUZZ=ON, in build-fuzz/): clang, every library built
# with AddressSanitizer and UndefinedBehaviorSanitizer and instrumented for
# libFuzzer's coverage; the programs in fuzz/ link libFuzzer's driver.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KEL_FUZZ needs clang: -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14")
endif()
set(KEL_SANITIZE ON)
add_compile_options(-fsanitize=fuzzer-no-link)
# clang links its sanitizer runtime statically into programs only; shared
# libraries take its names from the program that loads them.
set(KEL_NO_UNDEFINED "")
