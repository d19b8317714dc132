# Prints why each skipped test of the last ctest run was skipped, read from
# ctest's log; ctest itself only says "Skipped". Run by ctest after the tests
# (CTestCustom.cmake in the build tree).
#
#   cmake -DLOG=<build>/Testing/Temporary/LastTest.log -P skip_reasons.cmake
#
# (CTEST_CUSTOM_POST_TEST runs it after the tests.)
#
# A test says why it skips in its output: an install test by a line
# "SKIP: <reason>", a GoogleTest case by GTEST_SKIP() << "<reason>".
# ctest renames the log of the current run into place only after this runs.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
  return()
endif()
file(STRINGS "${LOG}" lines)
set(reasons)
set(test)
set(in_output FALSE)
set(in_gtest_skip FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(test "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "Output:")
    set(in_output TRUE)
  elseif(line STREQUAL "<end of output>")
    set(in_output FALSE)
    set(in_gtest_skip FALSE)
  elseif(in_output)
    if(line MATCHES "^SKIP: (.*)$")
      list(APPEND reasons "  ${test}: ${CMAKE_MATCH_1}")
    elseif(line MATCHES ": Skipped$")
      set(in_gtest_skip TRUE)
    elseif(line MATCHES "^\\[  SKIPPED \\]")
      set(in_gtest_skip FALSE)
    elseif(in_gtest_skip AND NOT line STREQUAL "")
      list(APPEND reasons "  ${test}: ${line}")
    endif()
  endif()
endforeach()
if(reasons)
  list(REMOVE_DUPLICATES reasons)
  list(JOIN reasons "\n" text)
  message("Why they were skipped:\n${text}")
endif()
