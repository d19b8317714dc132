#!/usr/bin/env bash
# After a test run, ctest lists why each skipped test was skipped (it says
# only "Skipped" itself): a project with a skipping shell test, a skipping
# GoogleTest-style test and two that pass, run by ctest as the README runs it.
#
# usage: skip_reasons_test.sh SOURCE_DIR
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

source=$(absolute "$1")
need cmake ctest

mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME shell_skip COMMAND sh -c "echo 'SKIP: lintian is not installed'; exit 77")
add_test(NAME gtest_skip COMMAND sh -c "printf '%s\n' '[ RUN      ] Pty.Signal' 'pty_test.cc:12: Skipped' 'strace is not installed' '[  SKIPPED ] Pty.Signal (0 ms)'")
add_test(NAME passes COMMAND sh -c "echo 'a passing test names no SKIP: here'")
add_test(NAME passes_too COMMAND sh -c "echo '[       OK ] Fine'")
set_tests_properties(shell_skip PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
CMAKE
cat >>"$work/project/CMakeLists.txt" <<CMAKE
file(WRITE \${CMAKE_BINARY_DIR}/CTestCustom.cmake "set(CTEST_CUSTOM_POST_TEST [==[\\"\${CMAKE_COMMAND}\\" \\"-DLOG=\${CMAKE_BINARY_DIR}/Testing/Temporary/LastTest.log\\" -P \\"$source/cmake/skip_reasons.cmake\\"]==])\\n")
CMAKE
cmake -S "$work/project" -B "$work/build" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "the project does not configure"; finish; }

want="Why they were skipped:
  shell_skip: lintian is not installed
  gtest_skip: strace is not installed"
for round in first again; do
  ctest --test-dir "$work/build" --output-on-failure >"$work/ctest.log" 2>&1 ||
    { cat "$work/ctest.log" >&2; fail "ctest failed"; }
  expect_eq "the reasons, $round run" "$(sed -n '/^Why they were skipped:/,$p' "$work/ctest.log")" "$want"
done
# A run of the passing tests alone lists no reasons, not those of the run before.
ctest --test-dir "$work/build" -R passes >"$work/ctest.log" 2>&1 || fail "ctest -R passes failed"
! grep -q "Why they were skipped" "$work/ctest.log" || fail "a run without skips lists reasons"
finish
