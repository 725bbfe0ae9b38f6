# tarnwick_add_test(NAME <target> [LABELS l...] [TSAN_FILTER <gtest filter>] SOURCES s... LIBS l...)
# One GoogleTest executable per module; each test case is registered with CTest.
# Labels: "concurrency" marks suites that CI also runs under ThreadSanitizer (built by the
# target concurrency_tests); "damage" marks hostile-input tests that CI runs under
# AddressSanitizer and UndefinedBehaviorSanitizer (built by the target damage_tests; see
# tests/CMakeLists.txt for the hostile tests picked out of the module suites by name).
# TSAN_FILTER: in the ThreadSanitizer build, register only the cases the GoogleTest filter picks
# (for a suite where a few cases start threads and the rest would only run slowly under it).
function(tarnwick_add_test)
  cmake_parse_arguments(T "" "NAME;TSAN_FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarnwick_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  tarnwick_test_precompiled_headers(${T_NAME})
  # A suite without labels must not pass an empty LABELS value: the next word would be taken as
  # its label and the timeout lost. Case names come from the test names (with their name
  # generator), not from printed parameter values, so `ctest -R` can re-run one.
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  set(filter)
  if(TARNWICK_TSAN AND T_TSAN_FILTER)
    set(filter TEST_FILTER "${T_TSAN_FILTER}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    ${filter}
    PROPERTIES ${properties})
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(concurrency_tests ${T_NAME})
  endif()
  if("damage" IN_LIST T_LABELS)
    add_dependencies(damage_tests ${T_NAME})
  endif()
endfunction()

# Test executables share one precompiled header (GoogleTest and the heavy standard headers),
# built once by tarnwick_test_support; TARNWICK_TEST_PCH=OFF turns it off.
option(TARNWICK_TEST_PCH "Precompiled headers for the test executables" ON)
# Under g++ 12 a precompiled header changes inlining enough to raise its known false
# -Warray-bounds / -Wstringop-overflow / -Wstringop-overread reports on std::string code in some tests
# (GCC bug 105651); in test executables with the header those two stay warnings, not errors.
function(tarnwick_test_precompiled_headers target)
  if(TARNWICK_TEST_PCH AND TARGET tarnwick_test_support)
    target_precompile_headers(${target} REUSE_FROM tarnwick_test_support)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow
                                               -Wno-error=stringop-overread)
    endif()
  endif()
endfunction()

# tarnwick_add_bench(NAME <target> SOURCES s... LIBS l...)
function(tarnwick_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# tarnwick_module_tests(<target> LIBS l... [LABELS l...])
# Builds every *_test.cpp in the calling folder into one test executable.
function(tarnwick_module_tests name)
  cmake_parse_arguments(M "" "TSAN_FILTER" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  tarnwick_add_test(NAME ${name} SOURCES ${sources} LIBS ${M_LIBS} LABELS ${M_LABELS} TSAN_FILTER "${M_TSAN_FILTER}")
endfunction()
