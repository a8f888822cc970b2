# Limits for every test, so that a hang fails fast and a runaway loop cannot
# take the machine.
include(GoogleTest)

# srcpage_discover_tests(TARGET [PROGRAM_TESTS FILTER])
# Registers the target's tests with a time limit of a few seconds, those that
# match the GoogleTest filter (the ones that start programs: a real terminal,
# the built binary, the preview with its fonts and pdftotext) with a minute,
# and all of them with limits on memory and on the size of a file written.
function(srcpage_discover_tests target)
  cmake_parse_arguments(ARG "" "PROGRAM_TESTS" "" ${ARGN})
  set(unit_seconds 5)
  set(program_seconds 60)
  # Per process, for the programs the tests start as well. The heaviest test
  # process peaks at about 75 MB resident under the sanitizers; without them
  # every test passes in 128 MB of address space. The largest file a test
  # writes is about 1 MB.
  set(memory_megabytes 512)
  set(file_megabytes 64)

  # A shell sets the limits and then becomes the test. CMake hands this
  # property to the tests it discovers whether or not it cross compiles.
  math(EXPR blocks "${file_megabytes} * 2048")  # of 512 bytes
  set(limits "ulimit -f ${blocks}")
  if(SRCPAGE_SANITIZE)
    # AddressSanitizer reserves terabytes of address space for its shadow, so
    # no address-space or data limit can apply; its own resident-memory limit
    # does, and the programs the tests start inherit it.
    set(environment ENVIRONMENT_MODIFICATION
                    "ASAN_OPTIONS=string_append::hard_rss_limit_mb=${memory_megabytes}")
  else()
    math(EXPR kilobytes "${memory_megabytes} * 1024")
    string(APPEND limits " && ulimit -v ${kilobytes}")
    set(environment)
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
               /bin/sh -c "${limits} && exec \"$0\" \"$@\"")

  if(ARG_PROGRAM_TESTS)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_PROGRAM_TESTS}"
                         PROPERTIES TIMEOUT ${program_seconds} ${environment})
    if(ARG_PROGRAM_TESTS STREQUAL "*")
      return()
    endif()
    set(filter TEST_FILTER "-${ARG_PROGRAM_TESTS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${filter}
                       PROPERTIES TIMEOUT ${unit_seconds} ${environment})
endfunction()
