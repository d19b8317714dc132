// Runs the built nomyx binary as a child process without a controlling
// terminal and captures what it writes, for the end-to-end tests.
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
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 plus the number of the signal that ended it
};

// Runs the binary in a new session, so that it has no console keys, with an
// environment of PATH and, when given, NOMYX. Both output streams are read
// through pipes until the child ends.
Outcome run_nomyx(const Invocation& invocation);

// The absolute path of the binary and its directory with symbolic links
// resolved.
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
