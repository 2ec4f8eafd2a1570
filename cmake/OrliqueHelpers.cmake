# orlique_add_tests(<target> SOURCES ... LIBS ...)
# Builds one GoogleTest executable and registers its tests with ctest.
function(orlique_add_tests target)
  if(NOT ORLIQUE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=JST-9")
endfunction()

# orlique_add_bench(<target> SOURCES ... LIBS ...)
function(orlique_add_bench target)
  if(NOT ORLIQUE_BUILD_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# orlique_library_sources(<var>)
# Every .cpp below the current folder except those under tests/: a library keeps one subfolder
# per piece, so a new piece needs only its folder.
function(orlique_library_sources var)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/tests/")
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
