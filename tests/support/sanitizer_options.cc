// Linked into the programs that the end-to-end and terminal tests run as
// child processes, in sanitizer builds only. Their error streams belong to
// the tests, so every report goes to a file of its own under
// NOMYX_SANITIZER_LOG_DIR, which a failing run prints, and the program ends
// with a status that no test expects.
#define NOMYX_SANITIZER_OPTIONS \
  "log_path=" NOMYX_SANITIZER_LOG_DIR "/report:exitcode=86:print_stacktrace=1"

extern "C" const char* __asan_default_options() {
  return NOMYX_SANITIZER_OPTIONS;
}

extern "C" const char* __ubsan_default_options() {
  return NOMYX_SANITIZER_OPTIONS;
}
