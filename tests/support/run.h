// Runs the built nomyx binary as a child process without a controlling
// terminal and captures what it writes, for the end-to-end tests.
//
// The same tests run against either build: the POSIX binary built beside them,
// run directly, or the Win32 nomyx.exe that NOMYX_TEST_PROGRAM names, run
// under Wine (wine from PATH). The helpers below give what differs between the
// two: the system's name, the separator, the forms of a path in NOMYX and in
// messages.
#ifndef NOMYX_TESTS_SUPPORT_RUN_H_
#define NOMYX_TESTS_SUPPORT_RUN_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nomyx_test {

struct Invocation {
  Invocation(std::vector<std::string> args = {}, std::optional<std::string> nomyx = std::nullopt,
             std::optional<std::string> input = std::nullopt, std::string cwd = "")
      : args(std::move(args)),
        nomyx(std::move(nomyx)),
        input(std::move(input)),
        cwd(std::move(cwd)) {}

  std::vector<std::string> args;     // the arguments after the program name
  std::optional<std::string> nomyx;  // the value of NOMYX; unset when absent
  std::optional<std::string> input;  // standard input; /dev/null when absent
  std::string cwd;                   // working directory; the test's own when empty
  std::string program;               // the binary to run; the built one when empty
  // Standard output: a pipe the test reads when empty; else this file (such
  // as /dev/full), or closed when it is "-", or a pipe whose reader has
  // gone when it is "|".
  std::string stdout_file;
  bool sigpipe_ignored = false;  // the program starts with SIGPIPE ignored
};

// Both streams as the program wrote them. A Win32 program's redirected
// streams are in text mode, so every line feed it writes reaches the file as
// CR LF; that is checked and undone here, so the texts compare the same on both
// builds. A line feed without its carriage return shows as "<<LF without CR>>".
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 plus the number of the signal that ended it
};

// Runs the binary in a new session, so that it has no console keys, with an
// environment of PATH and, when given, NOMYX (and what Wine needs). Both
// output streams are read through pipes until the child ends.
Outcome run_nomyx(const Invocation& invocation);

// A run started in the background (standard input empty), whose standard
// output nobody reads until the test asks: once the pipe is full the program
// is held in the middle of its report, with its data file open and mapped.
class HeldRun {
 public:
  explicit HeldRun(const Invocation& invocation);
  ~HeldRun();  // kills the program if it is still running
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Waits for the first bytes of standard output; false if there are none.
  bool started_output();
  // Reads everything else until the program ends.
  Outcome finish();

 private:
  Invocation invocation_;
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string first_out_;
};

// True when the tests run against the Win32 build under Wine.
bool testing_win32();
// "Win32" or "Linux", as the banner names the system.
std::string system_name();
// The directory separator of the build under test.
char separator();
// An absolute path of this machine as the program under test takes it (in
// NOMYX, say): unchanged for POSIX, the Windows path Z:\... under Wine.
std::string native_path(const std::string& path);
// The configuration path that messages and the listing show for a directory
// as given in NOMYX. POSIX shows the name of the file found (or "nomyx.cfg"
// when there is none); Win32 lowercases the whole path.
std::string config_shown(const std::string& native_dir, const std::string& found = "NOMYX.CFG");
// The data path that messages show for a data file of that name (on POSIX the
// name of the file found); unlike the configuration path it keeps its case.
std::string data_shown(const std::string& native_dir, const std::string& name = "NOMYX.DAT");

// The absolute path of the binary under test and its directory with symbolic
// links resolved.
std::string binary_path();
std::string binary_directory();

// The absolute path of tests/fixtures/<name>.
std::string fixture(const std::string& name);

// The four banner lines that the binary writes before every message, taken
// from a real run once and checked for their fixed parts.
const std::string& banner();

// A fresh directory under the test temporary directory, removed again with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file of exactly these bytes; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace nomyx_test

#endif  // NOMYX_TESTS_SUPPORT_RUN_H_
