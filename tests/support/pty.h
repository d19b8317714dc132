// Runs a program inside a real pseudo-terminal, the way a shell with job
// control runs a foreground job: a session leader owns the terminal and the
// program runs in its own process group, which is the terminal's foreground
// group. The test talks to the master side: it types keys, reads what the
// program shows, and reads the terminal's settings at any time.
#ifndef NOMYX_TESTS_SUPPORT_PTY_H_
#define NOMYX_TESTS_SUPPORT_PTY_H_

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace ptytest {

// How long any wait lasts before it gives up and the test fails.
const int kWaitMs = 10000;

struct Launch {
  std::vector<std::string> args;  // args[0] is the program's path
  std::vector<std::string> env;   // "NAME=value", the whole environment
  unsigned short rows = 25;
  unsigned short cols = 80;
  std::string stdout_path;  // when set, standard output goes to this file
  std::string stdin_path;   // when set, standard input comes from this file
};

class PtyProcess {
 public:
  explicit PtyProcess(const Launch& launch);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Empty when the program was started, else what went wrong.
  const std::string& error() const { return error_; }
  pid_t pid() const { return child_; }

  // Types bytes at the terminal.
  void send(const std::string& bytes);
  // Gives the terminal a new size; the program gets SIGWINCH.
  void resize(unsigned short rows, unsigned short cols);

  // Everything shown so far, with the carriage return that the terminal puts
  // before each line feed taken out again, so texts read as the program wrote
  // them. raw_output() keeps the terminal's bytes.
  std::string output();
  std::string raw_output();

  // Waits until the output holds text at least `times` times. False on
  // timeout. A text that ends in "\r" can also match the carriage return of a
  // line end that has not fully arrived yet.
  bool wait_for(const std::string& text, int times = 1);
  // Waits until condition holds, reading output meanwhile unless read_output
  // is false (a program with much to write then blocks on the full terminal).
  // False on timeout.
  bool wait_until(const std::function<bool()>& condition, bool read_output = true);
  // Waits for the program to end. Its status: the exit code, or 128 plus the
  // number of the signal that ended it. False on timeout.
  bool wait_exit(int* status);

  // The terminal's settings now, and as they were before the program started.
  struct termios settings() const;
  const struct termios& initial_settings() const { return initial_; }

  // True when the program is stopped by job control.
  bool stopped() const;
  void kill_child(int signal_number);

 private:
  void drain();

  std::string error_;
  int master_ = -1;
  int slave_ = -1;
  int leader_pipe_ = -1;  // closes when the session leader ends
  pid_t leader_ = -1;
  pid_t child_ = -1;
  bool ended_ = false;
  struct termios initial_ {};
  std::string raw_;
};

// Count of text in haystack, without overlaps.
int count_of(const std::string& haystack, const std::string& text);
// Bytes with control characters spelt out, for failure messages.
std::string printable(const std::string& bytes);
// The terminal's modes and control characters as text, for comparisons whose
// failure shows what differs.
std::string describe(const struct termios& settings);
// Key mode: single keys readable without Enter, no echo, signal keys on.
bool in_key_mode(const struct termios& settings);
// Raw mode: as key mode, but Ctrl-C and Ctrl-Z are plain keys.
bool in_raw_mode(const struct termios& settings);

}  // namespace ptytest

#endif  // NOMYX_TESTS_SUPPORT_PTY_H_
