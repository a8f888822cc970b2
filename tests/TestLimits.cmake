# Limits for every test, so that a hang fails fast and a runaway loop cannot
# take the machine.
include(GoogleTest)

# A shorter limit shows that a test killed at it leaves nothing behind.
set(SRCPAGE_PROGRAM_TEST_SECONDS 60 CACHE STRING "Time limit of a test that starts programs")

# srcpage_test_limits(LAUNCHER PROPERTIES [PROGRAM])
# Sets LAUNCHER to a command prefix that limits memory and the size of a file
# written, and PROPERTIES to test properties: the rest of those limits and a
# time limit of a few seconds, or of a minute with PROGRAM (a test that starts
# programs: a real terminal, the built binary, the preview with its fonts and
# pdftotext, a package build, a spooler).
function(srcpage_test_limits launcher properties)
  set(seconds 5)
  if(ARGN STREQUAL "PROGRAM")
    set(seconds ${SRCPAGE_PROGRAM_TEST_SECONDS})
  endif()
  # Per process, for the programs the tests start as well. The heaviest test
  # process peaks at about 270 MB resident under the sanitizers; without them
  # every test passes in 128 MB of address space. The largest file a test
  # writes is about 40 MB (the screen pace's printer stream).
  set(memory_megabytes 512)
  set(file_megabytes 64)

  math(EXPR blocks "${file_megabytes} * 2048")  # of 512 bytes
  set(limits "ulimit -f ${blocks}")
  set(environment)
  if(SRCPAGE_SANITIZE)
    # AddressSanitizer reserves terabytes of address space for its shadow, so
    # no address-space or data limit can apply; its own resident-memory limit
    # does, and the programs the tests start inherit it.
    set(environment ENVIRONMENT_MODIFICATION
                    "ASAN_OPTIONS=string_append::hard_rss_limit_mb=${memory_megabytes}")
  else()
    math(EXPR kilobytes "${memory_megabytes} * 1024")
    string(APPEND limits " && ulimit -v ${kilobytes}")
  endif()
  # A shell sets the limits and then becomes the test.
  set(${launcher} /bin/sh -c "${limits} && exec \"$0\" \"$@\"" PARENT_SCOPE)
  set(${properties} TIMEOUT ${seconds} ${environment} PARENT_SCOPE)
endfunction()

# srcpage_discover_tests(TARGET [PROGRAM_TESTS FILTER])
# Registers the target's tests with the limits, those that match the
# GoogleTest filter as tests that start programs, labelled "e2e"; the others
# are labelled "unit", the fast subset (ctest -L unit).
function(srcpage_discover_tests target)
  cmake_parse_arguments(ARG "" "PROGRAM_TESTS" "" ${ARGN})
  srcpage_test_limits(launcher unit_properties)
  srcpage_test_limits(launcher program_properties PROGRAM)
  # CMake hands this property to the tests it discovers whether or not it
  # cross compiles.
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  if(ARG_PROGRAM_TESTS)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_PROGRAM_TESTS}"
                         PROPERTIES ${program_properties} LABELS e2e)
    if(ARG_PROGRAM_TESTS STREQUAL "*")
      return()
    endif()
    set(filter TEST_FILTER "-${ARG_PROGRAM_TESTS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${unit_properties}
                       LABELS unit)
endfunction()
