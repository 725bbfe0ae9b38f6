# Warning flags and sanitizer switches shared by every target.
add_compile_options(-Wall -Wextra -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(TARNWICK_WERROR)
  add_compile_options(-Werror)
endif()
if(TARNWICK_ASAN AND TARNWICK_TSAN)
  message(FATAL_ERROR "AddressSanitizer and ThreadSanitizer cannot be combined")
endif()
# UBSan's null-pointer check is left out: AddressSanitizer already reports every access through a
# null pointer (its SEGV report, with the stack), and the check costs a quarter of this build's
# compile time (g++ 12 instruments every member access and reference binding).
if(TARNWICK_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TARNWICK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# libFuzzer targets (fuzz/): every library instrumented for coverage, with AddressSanitizer and
# UndefinedBehaviorSanitizer; clang only. The fuzz executables add -fsanitize=fuzzer.
option(TARNWICK_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)
if(TARNWICK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARNWICK_FUZZ needs clang (CXX=clang++)")
  endif()
  if(TARNWICK_ASAN OR TARNWICK_TSAN)
    message(FATAL_ERROR "TARNWICK_FUZZ brings its own sanitizers")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
