include(GenerateExportHeader)

# Export headers generated for every library land here, under the same folder names as the
# library's own public headers (include/<lib>/<lib>_export.h).
set(ORLIQUE_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)

# orlique_add_library(<lib>
#   [OUTPUT_NAME <file name>]   the shared library's file name when it is not <lib>
#   [HEADER_DIR <folder>]       its public headers' folder under include/ (default: <lib> in lower case)
#   [AUTOMOC]                   run Qt's moc on its sources
#   SOURCES ...                 every source of the library
#   PRIVATE_INCLUDES ...        folders of its private headers
#   PUBLIC_LIBS ...             what its public headers need from other libraries
#   PRIVATE_LIBS ...            everything else it links
#   PRIVATE_DEFINITIONS ...)
#
# Builds every library the same way, with a front door:
#   <lib>_core  a static library of all its sources, compiled with hidden visibility, for the
#               shared library and for the library's own tests, which may include its private
#               headers and call what it does not export;
#   <lib>       the shared library that the programs and the other libraries link; it exports only
#               what is marked with <BASE>_EXPORT from the generated header
#               include/<HEADER_DIR>/<HEADER_DIR>_export.h (<BASE> is HEADER_DIR in upper case,
#               '/' as '_': TERRAVA_EXPORT, PLATFORM_UI_EXPORT).
# A test executable links either <lib>_core or, through other libraries, <lib>, never both: the
# process-wide state of a library (handle tables, pools, registry connections) must exist once.
function(orlique_add_library lib)
  cmake_parse_arguments(ARG "AUTOMOC" "OUTPUT_NAME;HEADER_DIR"
                        "SOURCES;PRIVATE_INCLUDES;PUBLIC_LIBS;PRIVATE_LIBS;PRIVATE_DEFINITIONS" ${ARGN})
  if(NOT ARG_HEADER_DIR)
    string(TOLOWER ${lib} ARG_HEADER_DIR)
  endif()
  string(REPLACE "/" "_" header_base ${ARG_HEADER_DIR})
  string(TOUPPER ${header_base} base_name)

  set(core ${lib}_core)
  add_library(${core} STATIC ${ARG_SOURCES})
  set_target_properties(${core} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_AUTOMOC)
    set_target_properties(${core} PROPERTIES AUTOMOC ON)
  endif()
  target_include_directories(${core} PUBLIC ${ORLIQUE_INCLUDE_DIR} ${ORLIQUE_GENERATED_INCLUDE_DIR})
  foreach(dir IN LISTS ARG_PRIVATE_INCLUDES)
    # The core's own tests see the private headers; nothing links the core but them.
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    target_include_directories(${core} PUBLIC ${dir})
  endforeach()
  target_compile_definitions(${core} PRIVATE ${ARG_PRIVATE_DEFINITIONS})
  target_link_libraries(${core} PUBLIC ${ARG_PUBLIC_LIBS} ${ARG_PRIVATE_LIBS})

  add_library(${lib} SHARED $<TARGET_OBJECTS:${core}>)
  set_property(GLOBAL APPEND PROPERTY ORLIQUE_SHARED_LIBRARIES ${lib})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${lib} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  set_target_properties(${lib} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${lib} PUBLIC ${ORLIQUE_INCLUDE_DIR} ${ORLIQUE_GENERATED_INCLUDE_DIR})
  target_link_libraries(${lib} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  add_dependencies(${lib} ${core})
  # Generated for the shared library, so that the macro marks what it exports; the core is compiled
  # with the same marks.
  generate_export_header(${lib}
    BASE_NAME ${base_name}
    EXPORT_FILE_NAME ${ORLIQUE_GENERATED_INCLUDE_DIR}/${ARG_HEADER_DIR}/${header_base}_export.h)
endfunction()

# Every test ends within this time or fails: a test that meets a deadlock fails in two minutes
# instead of hanging until ctest's default of 25 minutes. Tests take seconds, under the sanitizers
# a quarter of a minute at most. Under the test build's brakes the limit grows with them
# (cmake/test_limit.cmake).
set(ORLIQUE_TEST_TIMEOUT 120 CACHE STRING "Seconds a test may run before it counts as hung")
set(ORLIQUE_TEST_LIMIT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_limit.cmake)

# orlique_limit_tests(<list variable> <seconds>)
# Gives the tests that a file ctest reads lists in <list variable> their limit, set as ctest reads
# them: after their file, since ctest sets a property only on a test it already knows.
function(orlique_limit_tests list seconds)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_limit.cmake)
  file(WRITE ${file} "include([==[${ORLIQUE_TEST_LIMIT_SCRIPT}]==])\norlique_set_test_limit(${seconds} \${${list}})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# orlique_tests_take_machine_part(<list variable> <name regex> <part> <line regex> <seconds>)
# The tests of <list variable> whose names match <name regex> each take <part>, a part of the
# machine there is one of, and say <line regex> once they hold it: ctest runs them one at a time,
# each waits for other runs' tests that hold the part, and its limit of <seconds> counts from the
# line (cmake/test_limit.cmake, orlique_take_machine_part).
function(orlique_tests_take_machine_part list names part line seconds)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_${part}.cmake)
  file(WRITE ${file} "include([==[${ORLIQUE_TEST_LIMIT_SCRIPT}]==])
set(taking \${${list}})
list(FILTER taking INCLUDE REGEX [==[${names}]==])
orlique_take_machine_part(${part} [==[${line}]==] ${seconds} \${taking})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# orlique_add_command_test(<name> LIMIT <seconds> COMMAND <command> [<argument>...]
#                          [ENVIRONMENT <name=value>...])
# A test that runs a command rather than a GoogleTest executable, with its limit set as every
# test's is; the command finds in ORLIQUE_TEST_LIMIT_PERCENT how far its own waits grow under the
# brakes (cmake/test_limit.cmake). Generator expressions may name the build's files.
function(orlique_add_command_test name)
  cmake_parse_arguments(ARG "" "LIMIT" "COMMAND;ENVIRONMENT" ${ARGN})
  set(words)
  foreach(word IN LISTS ARG_COMMAND)
    string(APPEND words " [==[${word}]==]")
  endforeach()
  string(JOIN ";" environment ${ARG_ENVIRONMENT})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_test.cmake)
  file(GENERATE OUTPUT ${file} CONTENT "add_test([==[${name}]==]${words})
include([==[${ORLIQUE_TEST_LIMIT_SCRIPT}]==])
set(environment [==[${environment}]==])
orlique_brake_percent(percent)
list(APPEND environment ORLIQUE_TEST_LIMIT_PERCENT=\${percent})
set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT \"\${environment}\")
orlique_set_test_limit(${ARG_LIMIT} [==[${name}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# orlique_add_tests(<target> SOURCES ... LIBS ...)
# Builds one GoogleTest executable and registers its tests with ctest; nothing when the tests are
# left out (ORLIQUE_BUILD_TESTS=OFF), so a caller guards whatever else it does to the target with
# if(TARGET <target>). A library's tests link its <lib>_core. Each test may run for
# ORLIQUE_TEST_TIMEOUT seconds.
function(orlique_add_tests target)
  if(NOT ORLIQUE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  # A library's core goes in whole, as into its shared library: objects that only register
  # themselves at load time (the users-data window definer the reader calls) are there too.
  set(libs)
  foreach(lib IN LISTS ARG_LIBS)
    if(lib STREQUAL "platform_core" AND testsupport IN_LIST ARG_LIBS)
      # The test support brings it (see below), and the linker must see it whole only once.
      continue()
    elseif(lib MATCHES "_core$")
      list(APPEND libs "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    else()
      list(APPEND libs ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${libs} GTest::gtest GTest::gtest_main GTest::gmock)
  if(platform_core IN_LIST ARG_LIBS)
    # The platform's own tests: the test support then takes the platform from its core as well
    # (testing/CMakeLists.txt), so the executable holds one copy of the platform's state.
    set_target_properties(${target} PROPERTIES ORLIQUE_LINKS_PLATFORM_CORE ON)
  endif()
  # One value per property: the discovery passes the properties on as a plain list, in which a
  # list value ("A=1;B=2") would fall apart into names and values of properties of their own.
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${target}_TESTS
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  orlique_limit_tests(${target}_TESTS ${ORLIQUE_TEST_TIMEOUT})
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
