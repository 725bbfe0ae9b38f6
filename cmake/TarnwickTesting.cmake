# tarnwick_add_test(NAME <target> [LABELS l...] SOURCES s... LIBS l...)
# One GoogleTest executable per module; each test case is registered with CTest.
# The label "concurrency" marks suites that CI also runs under ThreadSanitizer.
function(tarnwick_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarnwick_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(concurrency_tests ${T_NAME})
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
  cmake_parse_arguments(M "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  tarnwick_add_test(NAME ${name} SOURCES ${sources} LIBS ${M_LIBS} LABELS ${M_LABELS})
endfunction()
