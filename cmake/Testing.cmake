# Test, fuzzer and benchmark helpers shared by every folder.
include(CTest)

set(VELMORA_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared")
cmake_path(NORMAL_PATH VELMORA_SHARED_DIR)

# In the cross build the tests run under Wine, which needs an x86-64 machine.
set(VELMORA_RUN_TESTS ON)
if(CMAKE_CROSSCOMPILING AND WIN32)
  cmake_host_system_information(RESULT host_arch QUERY OS_PLATFORM)
  if(host_arch MATCHES "x86_64|AMD64")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-run.sh")
    set(VELMORA_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  else()
    set(VELMORA_RUN_TESTS OFF)
    message(STATUS "Windows tests are built but not run: Wine needs an x86-64 machine, this one is ${host_arch}")
  endif()
  # Wine sees the Unix file system as drive Z:.
  set(VELMORA_TEST_SHARED_DIR "Z:${VELMORA_SHARED_DIR}")
  set(VELMORA_TEST_SOURCE_DIR "Z:${CMAKE_SOURCE_DIR}")
else()
  set(VELMORA_TEST_SHARED_DIR "${VELMORA_SHARED_DIR}")
  set(VELMORA_TEST_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
endif()

# A path as the Windows test programs see it: Wine maps / to Z:.
function(velmora_windows_path out path)
  string(REPLACE "/" "\\\\" native "Z:${path}")
  set(${out} "${native}" PARENT_SCOPE)
endfunction()

# Sanitized builds check every test with leak checking on and suppress only
# what system libraries do (tools/sanitizers/, each entry with its reason).
set(VELMORA_SANITIZER_ENV "")
if(VELMORA_SANITIZE)
  set(supp "${CMAKE_SOURCE_DIR}/tools/sanitizers")
  set(VELMORA_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1"
    "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=suppressions=${supp}/ubsan.supp:print_stacktrace=1:halt_on_error=1"
    # GL through GLX: see tools/sanitizers/README.md.
    "GDK_DEBUG=gl-glx")
endif()

# Every test has a timeout, so that a hang fails under the test's own name
# rather than stalling the run. A unit test takes well under a second; its
# default leaves room for a small, busy machine and, under Wine, for the
# prefix's first start. Sanitized code runs several times slower.
set(VELMORA_UNIT_TEST_TIMEOUT 30)
if(VELMORA_WINEPREFIX)
  set(VELMORA_UNIT_TEST_TIMEOUT 60)
endif()
set(VELMORA_TIMEOUT_SCALE 1)
if(VELMORA_SANITIZE)
  set(VELMORA_TIMEOUT_SCALE 3)
endif()

# velmora_test_timeout(<test> <seconds>): the timeout of a test added by hand.
function(velmora_test_timeout test seconds)
  math(EXPR scaled "${seconds} * ${VELMORA_TIMEOUT_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()

# velmora_add_test(<name> SOURCES ... [LIBS ...] [NO_MAIN] [LABELS ...] [TIMEOUT <s>])
# One test executable, run by CTest natively or under Wine.
function(velmora_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmora_test_support GTest::gtest GTest::gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(VELMORA_RUN_TESTS)
    add_test(NAME ${name} COMMAND ${name})
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT ${VELMORA_UNIT_TEST_TIMEOUT})
    endif()
    velmora_test_timeout(${name} ${T_TIMEOUT})
    if(VELMORA_WINEPREFIX)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "WINEPREFIX=${VELMORA_WINEPREFIX}")
    endif()
    if(VELMORA_SANITIZER_ENV)
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${VELMORA_SANITIZER_ENV})
    endif()
  endif()
endfunction()

# velmora_add_fuzzer(<name> SOURCES ... [LIBS ...]): a libFuzzer target, built with VELMORA_FUZZ.
# In that build every library carries coverage instrumentation, so the
# fuzzers are guided by the code they test, not only by their own file.
if(VELMORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
set_property(GLOBAL PROPERTY VELMORA_FUZZERS "")
#
# In the other test builds it is a test instead: the target's entry point
# run over its seeds (seeds/<name>/ beside the source, or seeds/ where a
# folder has one fuzzer) and over every input that once made it fail
# (crashes/<name>/), so that a finding, once mended, stays mended. A finding
# not mended yet waits in crashes/<name>.open/, replayed by nothing, until
# its fix lands and it moves to crashes/<name>/.
function(velmora_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELMORA_FUZZ)
    if(WIN32 OR NOT VELMORA_TESTS)
      return()
    endif()
    set(inputs "")
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name}")
      list(APPEND inputs "${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name}")
    elseif(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/seeds")
      list(APPEND inputs "${CMAKE_CURRENT_SOURCE_DIR}/seeds")
    endif()
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/crashes/${name}")
      list(APPEND inputs "${CMAKE_CURRENT_SOURCE_DIR}/crashes/${name}")
    endif()
    if(NOT inputs)
      message(FATAL_ERROR "${name}: no seeds to replay")
    endif()
    add_executable(${name}_replay ${F_SOURCES} "${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay.cpp")
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    target_include_directories(${name}_replay PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${inputs})
    velmora_test_timeout(${name}_replay ${VELMORA_UNIT_TEST_TIMEOUT})
    if(VELMORA_SANITIZER_ENV)
      set_property(TEST ${name}_replay APPEND PROPERTY ENVIRONMENT ${VELMORA_SANITIZER_ENV})
    endif()
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZERS ${name})
endfunction()

# The fuzzers this build defines, one name a line, for tools/fuzz.sh to run
# every one of them; written once every folder has added its own.
if(VELMORA_FUZZ)
  function(velmora_write_fuzzer_list)
    get_property(names GLOBAL PROPERTY VELMORA_FUZZERS)
    list(JOIN names "\n" text)
    file(WRITE "${CMAKE_BINARY_DIR}/fuzzers.txt" "${text}\n")
  endfunction()
  cmake_language(DEFER CALL velmora_write_fuzzer_list)
endif()

# velmora_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark, built with VELMORA_BENCH.
function(velmora_add_bench name)
  if(NOT VELMORA_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
endfunction()
