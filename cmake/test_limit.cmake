# Read by ctest as it reads the list of tests, not by the build: sets the time a test may run before
# it counts as hung. On a plain run that is the test's own limit; under the test build's brakes
# (ORLIQUE_TEST_SLOW_LOOKS_MS, ORLIQUE_TEST_SLOW_DRAWING_MS: include/platform/test_slowing.h) the
# program is slow on purpose, and the limit grows by the factor the tests' own limits grow by
# (testing/support/brake_limits.h): 1 + (looks + drawing) / 50 ms. A test that runs a script gets
# the factor as a percent in ORLIQUE_TEST_LIMIT_PERCENT, for the script's own waits.

# A brake's milliseconds as the test build reads them: 0 unless the variable names 1 to 60000.
function(orlique_brake_ms out variable)
  set(ms 0)
  if("$ENV{${variable}}" MATCHES "^[ \t\r\n]*[+]?0*([0-9]+)")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    if(digits LESS_EQUAL 5 AND CMAKE_MATCH_1 LESS_EQUAL 60000)
      set(ms ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${ms} PARENT_SCOPE)
endfunction()

# The percent by which a test script's own waits grow under the brakes, as every test's do: 100
# without them.
function(orlique_brake_percent out)
  orlique_brake_ms(looks ORLIQUE_TEST_SLOW_LOOKS_MS)
  orlique_brake_ms(drawing ORLIQUE_TEST_SLOW_DRAWING_MS)
  math(EXPR percent "100 + 100 * (${looks} + ${drawing}) / 50")
  set(${out} ${percent} PARENT_SCOPE)
endfunction()

# <seconds> of a limit as they grow under the brakes.
function(orlique_braked_limit out seconds)
  orlique_brake_ms(looks ORLIQUE_TEST_SLOW_LOOKS_MS)
  orlique_brake_ms(drawing ORLIQUE_TEST_SLOW_DRAWING_MS)
  math(EXPR limit "${seconds} + ${seconds} * (${looks} + ${drawing}) / 50")
  set(${out} ${limit} PARENT_SCOPE)
endfunction()

# orlique_set_test_limit(<seconds> <test>...)
function(orlique_set_test_limit seconds)
  if(NOT ARGN)
    return()
  endif()
  orlique_braked_limit(limit ${seconds})
  # Every test runs in Japan's time, with the test build's check that the window's thread never
  # calls a card (include/platform/card_call_check.h) and its watchdog that the window's thread takes
  # the user's input (include/platform/ui/window_thread_watchdog.h), the programs it starts too.
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT ${limit}
    ENVIRONMENT_MODIFICATION "TZ=set:JST-9;ORLIQUE_TEST_CARD_CALL_CHECK=set:1;ORLIQUE_TEST_WINDOW_WATCHDOG=set:1")
endfunction()

# orlique_take_machine_part(<part> <line regex> <seconds> <test>...)
# Tests that each take a part of the machine there is one of (the kernel's memory disk zram0),
# under a lock that the tests of every other run on the machine take too (another build's): ctest
# runs no two of them at once (RESOURCE_LOCK), and a test waits for another run's as long as that
# one holds the part, an hour at the most (grown under the brakes, as the holder's own limit is).
# Once it holds the part the test says so in a line matching <line regex>, and from that line on it
# has <seconds>, grown under the brakes as every test's limit.
function(orlique_take_machine_part part line seconds)
  if(NOT ARGN)
    return()
  endif()
  orlique_set_test_limit(3600 ${ARGN})
  orlique_braked_limit(limit ${seconds})
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK ${part} TIMEOUT_AFTER_MATCH "${limit};${line}")
endfunction()
