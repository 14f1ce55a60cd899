# Writes the CTest file of a GoogleTest program with one test per test suite: the program runs
# with --gtest_filter=<suite>.* and writes its results to <results dir>/<program>.<suite>.xml.
# Run after every link of the program (cmake -P), with:
#   TEST_EXECUTABLE  the program
#   TEST_PROGRAM     its name, the first part of each result file's name
#   TEST_PROPERTIES  properties of every test: name|value|name|value...
#   EXTERNAL_SUITES  the suites whose tests run outside programs (LibreOffice, xlrd, poppler,
#                    gsf): suite|suite...; their LABELS property is "external" instead of the
#                    program's. Each must be a suite of the program.
#   SPLIT_SUITES     the suites whose tests each run in a process of their own (one CTest test
#                    "Suite.Test" each): tests that wait for timeouts of their own, side by side
#                    instead of one after the other; suite|suite.... Their tests must not share
#                    anything but the program (each starts the servers it needs, for example).
#   TEST_TIMEOUT     the time limit of one of the program's tests, in seconds (0: none); a suite
#                    gets it once for every test it holds
#   RESULTS_DIR      where the result files go (scripts/test-results.sh counts them)
#   CTEST_FILE       the file to write
# One process per suite instead of one per test: a sanitizer-built program takes a good part of a
# second to start, and the suite has thousands of tests. A failing test still names itself in the
# output ctest shows ("[  FAILED  ] Suite.Test"), and ctest's own name is the suite's.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors
                RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n"
                      "${listing}${listing_errors}")
endif()

# The listing: "Suite." (maybe "Prefix/Suite." or "Suite/0.", then a comment) on a line of its
# own, each of its tests on the lines below, indented.
# Parameter values in the comments may hold ';' and brackets, which would split or join list
# items; names never do.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
    set(count_${current} 0)
    set(tests_${current} "")
  elseif(current AND line MATCHES "^  ([^ ]+)")
    math(EXPR count_${current} "${count_${current}} + 1")
    list(APPEND tests_${current} "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Quoted for a CMake script: backslashes, quotes and dollars escaped.
function(quoted out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" EXTERNAL_SUITES "${EXTERNAL_SUITES}")
string(REPLACE "|" ";" SPLIT_SUITES "${SPLIT_SUITES}")
foreach(kind external split)
  string(TOUPPER "${kind}_SUITES" variable)
  foreach(suite IN LISTS ${variable})
    if(NOT suite IN_LIST suites)
      file(REMOVE "${CTEST_FILE}")
      message(FATAL_ERROR "${TEST_PROGRAM} has no test suite ${suite} (named as ${kind})")
    endif()
  endforeach()
endforeach()

# The properties of every suite, and those of an external one (its own label).
string(REPLACE "|" ";" TEST_PROPERTIES "${TEST_PROPERTIES}")
set(properties "")
set(external_properties "")
set(external_labelled FALSE)
list(LENGTH TEST_PROPERTIES property_count)
set(index 0)
while(index LESS property_count)
  list(GET TEST_PROPERTIES ${index} name)
  math(EXPR index "${index} + 1")
  list(GET TEST_PROPERTIES ${index} value)
  math(EXPR index "${index} + 1")
  quoted(value "${value}")
  string(APPEND properties " ${name} ${value}")
  if(name STREQUAL "LABELS")
    string(APPEND external_properties " LABELS \"external\"")
    set(external_labelled TRUE)
  else()
    string(APPEND external_properties " ${name} ${value}")
  endif()
endwhile()
if(NOT external_labelled)
  string(APPEND external_properties " LABELS \"external\"")
endif()

quoted(executable "${TEST_EXECUTABLE}")
set(content "# Written by discover_suites.cmake from ${TEST_PROGRAM} --gtest_list_tests.\n")
# add_ctest(NAME FILTER COUNT SUITE): one CTest test running the tests FILTER names.
macro(add_ctest test_name test_filter test_count suite)
  quoted(name "${test_name}")
  quoted(filter "--gtest_filter=${test_filter}")
  string(REPLACE "/" "_" file_name "${TEST_PROGRAM}.${test_name}")
  quoted(output "--gtest_output=xml:${RESULTS_DIR}/${file_name}.xml")
  string(APPEND content "add_test(${name} ${executable} ${filter} ${output})\n")
  if("${suite}" IN_LIST EXTERNAL_SUITES)
    set(suite_properties "${external_properties}")
  else()
    set(suite_properties "${properties}")
  endif()
  if(TEST_TIMEOUT GREATER 0)
    math(EXPR timeout "${TEST_TIMEOUT} * ${test_count}")
    string(APPEND suite_properties " TIMEOUT ${timeout}")
  endif()
  if(suite_properties)
    string(APPEND content "set_tests_properties(${name} PROPERTIES${suite_properties})\n")
  endif()
endmacro()
foreach(suite IN LISTS suites)
  if(suite IN_LIST SPLIT_SUITES)
    foreach(test IN LISTS tests_${suite})
      add_ctest("${suite}.${test}" "${suite}.${test}" 1 "${suite}")
    endforeach()
  else()
    add_ctest("${suite}" "${suite}.*" "${count_${suite}}" "${suite}")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
