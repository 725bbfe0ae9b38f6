# tarnwick_sources_for_filter(<out> <gtest filter> sources...)
# The sources a run with the GoogleTest filter (`*word*:*word*…`) needs: every file that is not a
# `*_test.cpp`, and each `*_test.cpp` with a TEST / TEST_F / TEST_P / INSTANTIATE line naming one of
# the words. A file that gains such a case makes CMake configure again.
function(tarnwick_sources_for_filter out filter)
  string(REPLACE "*" "" words "${filter}")
  string(REPLACE ":" ";" words "${words}")
  set(kept)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path MATCHES "_test\\.cpp$")
      list(APPEND kept ${src})
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    # (An instantiation may put its prefix and suite on the next line.)
    file(STRINGS ${path} cases
         REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)\\(|^ +[A-Za-z0-9_]+, *[A-Za-z0-9_]+,$")
    foreach(word ${words})
      if(cases MATCHES "${word}")
        list(APPEND kept ${src})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# tarnwick_sources_without_skipped(<out> <skipped cases> sources...)
# The sources left when the cases `skipped` names (`Suite.Case` or `Suite.*`) are not run: a
# `*_test.cpp` all of whose TEST / TEST_F / TEST_P cases are skipped is dropped; every other file
# stays.
function(tarnwick_sources_without_skipped out skipped)
  set(patterns)
  foreach(name ${skipped})
    string(REPLACE "." "\\." pattern "${name}")
    string(REPLACE "*" "[A-Za-z0-9_]*" pattern "${pattern}")
    list(APPEND patterns "^${pattern}$")
  endforeach()
  set(kept)
  foreach(src ${ARGN})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(keep TRUE)
    if(path MATCHES "_test\\.cpp$")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
      file(STRINGS ${path} lines REGEX "^(TEST|TEST_F|TEST_P)\\(")
      set(keep FALSE)
      foreach(line ${lines})
        string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+).*" "\\1.\\2" case "${line}")
        set(skip FALSE)
        foreach(pattern ${patterns})
          if(case MATCHES "${pattern}")
            set(skip TRUE)
            break()
          endif()
        endforeach()
        if(NOT skip)
          set(keep TRUE)
          break()
        endif()
      endforeach()
      if(NOT lines)
        set(keep TRUE)
      endif()
    endif()
    if(keep)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# tarnwick_add_test(NAME <target> [LABELS l...] [TSAN_FILTER <gtest filter>] SOURCES s... LIBS l...)
# One GoogleTest executable per module; each test case is registered with CTest.
# Labels: "concurrency" marks suites that CI also runs under ThreadSanitizer (built by the
# target concurrency_tests); "damage" marks hostile-input tests that CI runs under
# AddressSanitizer and UndefinedBehaviorSanitizer (built by the target damage_tests; see
# tests/CMakeLists.txt for the hostile tests picked out of the module suites by name).
# TSAN_FILTER: in the ThreadSanitizer build, register only the cases the GoogleTest filter picks
# (for a suite where a few cases start threads and the rest would only run slowly under it).
# The ThreadSanitizer build leaves out every case TARNWICK_TSAN_SKIP names (tests/CMakeLists.txt),
# and the files that hold nothing else.
function(tarnwick_add_test)
  cmake_parse_arguments(T "" "NAME;TSAN_FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  # A sanitizer build runs only some cases of a filtered suite: it compiles only the test files
  # that hold such cases (plus every helper file), which is most of what those builds cost.
  set(filter_sources)
  if(TARNWICK_TSAN AND T_TSAN_FILTER)
    set(filter_sources "${T_TSAN_FILTER}")
  elseif(TARNWICK_ASAN AND T_NAME IN_LIST TARNWICK_DAMAGE_SUITES)
    set(filter_sources "${TARNWICK_DAMAGE_FILTER}")
  endif()
  set(given ${T_SOURCES})
  if(filter_sources)
    tarnwick_sources_for_filter(T_SOURCES "${filter_sources}" ${T_SOURCES})
  endif()
  if(TARNWICK_TSAN)
    tarnwick_sources_without_skipped(T_SOURCES "${TARNWICK_TSAN_SKIP}" ${T_SOURCES})
  endif()
  # Test files left out and none left: no case to run in this build, no executable.
  if(NOT T_SOURCES STREQUAL given AND NOT T_SOURCES MATCHES "_test\\.cpp")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tarnwick_test_support GTest::gtest GTest::gmock tarnwick_test_main)
  tarnwick_test_precompiled_headers(${T_NAME})
  # A suite without labels must not pass an empty LABELS value: the next word would be taken as
  # its label and the timeout lost. Case names come from the test names (with their name
  # generator), not from printed parameter values, so `ctest -R` can re-run one.
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  set(filter)
  if(TARNWICK_TSAN)
    # (GoogleTest's filter: the cases to run, then after "-" those to leave out.)
    string(REPLACE ";" ":" skipped "${TARNWICK_TSAN_SKIP}")
    if(T_TSAN_FILTER)
      set(filter TEST_FILTER "${T_TSAN_FILTER}-${skipped}")
    else()
      set(filter TEST_FILTER "*-${skipped}")
    endif()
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
# built once by tarnwick_test_support; TARNWICK_TEST_PCH=OFF turns it off (scripts/test.sh does on
# four cores or more: compilers loading the 118 MB header side by side spend more in page faults
# than it saves).
option(TARNWICK_TEST_PCH "Precompiled headers for the test executables" ON)
# g++ 12 raises its known false -Warray-bounds / -Wstringop-overflow / -Wstringop-overread reports
# on inlined std::string code in some tests (GCC bug 105651; the precompiled header makes more of
# them): in test executables they stay warnings, not errors.
function(tarnwick_test_precompiled_headers target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow
                                             -Wno-error=stringop-overread)
  endif()
  if(TARNWICK_TEST_PCH AND TARGET tarnwick_test_support)
    target_precompile_headers(${target} REUSE_FROM tarnwick_test_support)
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
