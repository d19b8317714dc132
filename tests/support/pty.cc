#include "support/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ptytest {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The session leader: owns the terminal, starts the program as the foreground
// job, reports its pid and ends with a status that says how the program ended.
// Only system calls from here on: this runs between fork and exec.
[[noreturn]] void run_leader(int slave, int report, char* const* argv, char* const* envp,
                             const char* stdout_path, const char* stdin_path) {
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
  signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from a group that is not in the foreground
  pid_t child = fork();
  if (child < 0) _exit(126);
  if (child == 0) {
    // Both sides set the group and the foreground, so the program is the
    // foreground job before it runs, whichever side gets there first.
    setpgid(0, 0);
    tcsetpgrp(slave, getpid());
    signal(SIGTTOU, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (stdout_path) {
      int file = open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) _exit(126);
      dup2(file, 1);
      close(file);
    }
    if (stdin_path) {
      int file = open(stdin_path, O_RDONLY);
      if (file < 0) _exit(126);
      dup2(file, 0);
      close(file);
    }
    if (slave > 2) close(slave);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  setpgid(child, child);
  tcsetpgrp(slave, child);
  if (write(report, &child, sizeof child) != sizeof child) _exit(126);
  // The program's group has a parent (this process) in another group of the
  // same session, so it is not orphaned and the terminal's Ctrl-Z reaches it.
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) _exit(126);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) _exit(128 + WTERMSIG(status));
  _exit(125);
}

}  // namespace

PtyProcess::PtyProcess(const Launch& launch) {
  struct winsize size;
  memset(&size, 0, sizeof size);
  size.ws_row = launch.rows;
  size.ws_col = launch.cols;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    error_ = std::string("openpty: ") + strerror(errno);
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &initial_);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    return;
  }
  // Everything the leader needs is built before the fork.
  std::vector<char*> argv;
  for (const std::string& arg : launch.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : launch.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const char* stdout_path = launch.stdout_path.empty() ? nullptr : launch.stdout_path.c_str();
  const char* stdin_path = launch.stdin_path.empty() ? nullptr : launch.stdin_path.c_str();

  leader_ = fork();
  if (leader_ < 0) {
    error_ = std::string("fork: ") + strerror(errno);
    close(report[0]);
    close(report[1]);
    return;
  }
  if (leader_ == 0) {
    close(master_);
    close(report[0]);
    run_leader(slave_, report[1], argv.data(), envp.data(), stdout_path, stdin_path);
  }
  close(report[1]);
  leader_pipe_ = report[0];
  ssize_t got;
  do {
    got = read(leader_pipe_, &child_, sizeof child_);
  } while (got < 0 && errno == EINTR);
  if (got != sizeof child_) {
    child_ = -1;
    error_ = "the session leader could not start the program";
    return;
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  if (leader_ > 0 && !ended_) {
    if (child_ > 0) kill(child_, SIGKILL);
    int status;
    while (waitpid(leader_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (leader_pipe_ >= 0) close(leader_pipe_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyProcess::resize(unsigned short rows, unsigned short cols) {
  struct winsize size = {};
  size.ws_row = rows;
  size.ws_col = cols;
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(master_, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += wrote;
    } else if (wrote < 0 && errno == EAGAIN) {
      struct pollfd request = {master_, POLLOUT, 0};
      poll(&request, 1, 100);
    } else if (!(wrote < 0 && errno == EINTR)) {
      return;
    }
  }
}

void PtyProcess::drain() {
  if (master_ < 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      raw_.append(buffer, got);
    } else if (!(got < 0 && errno == EINTR)) {
      return;
    }
  }
}

std::string PtyProcess::raw_output() {
  drain();
  return raw_;
}

std::string PtyProcess::output() {
  drain();
  std::string text;
  text.reserve(raw_.size());
  for (size_t i = 0; i < raw_.size(); ++i) {
    if (raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n') continue;
    text += raw_[i];
  }
  return text;
}

bool PtyProcess::wait_for(const std::string& text, int times) {
  if (master_ < 0) return false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    if (count_of(output(), text) >= times) return true;
    int left = remaining_ms(deadline);
    if (left == 0) return false;
    struct pollfd request = {master_, POLLIN, 0};
    poll(&request, 1, left);
  }
}

bool PtyProcess::wait_until(const std::function<bool()>& condition, bool read_output) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    if (read_output) drain();
    if (condition()) return true;
    if (remaining_ms(deadline) == 0) return false;
    poll(nullptr, 0, 1);
  }
}

bool PtyProcess::wait_exit(int* status) {
  if (leader_ <= 0) return false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!ended_) {
    drain();
    int left = remaining_ms(deadline);
    if (left == 0) return false;
    // The leader's end of the pipe closes when it exits; output keeps being
    // read meanwhile so the program never blocks on a full terminal.
    struct pollfd requests[2] = {{leader_pipe_, POLLIN, 0}, {master_, POLLIN, 0}};
    poll(requests, 2, left);
    if (requests[0].revents & (POLLHUP | POLLIN)) {
      int leader_status = 0;
      while (waitpid(leader_, &leader_status, 0) < 0 && errno == EINTR) {
      }
      ended_ = true;
      *status = WIFEXITED(leader_status) ? WEXITSTATUS(leader_status) : -1;
    }
  }
  drain();
  return true;
}

struct termios PtyProcess::settings() const {
  struct termios now;
  memset(&now, 0, sizeof now);
  tcgetattr(slave_, &now);
  return now;
}

bool PtyProcess::stopped() const {
  std::ifstream file("/proc/" + std::to_string(child_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t name_end = stat.rfind(')');  // the command name may hold blanks
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'T';
}

void PtyProcess::kill_child(int signal_number) {
  if (child_ > 0 && !ended_) kill(child_, signal_number);
}

int count_of(const std::string& haystack, const std::string& text) {
  if (text.empty()) return 0;
  int count = 0;
  for (size_t at = haystack.find(text); at != std::string::npos;
       at = haystack.find(text, at + text.size()))
    ++count;
  return count;
}

std::string printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      text += "\\n\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c < 0x20 || c >= 0x7f) {
      char code[8];
      snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string describe(const struct termios& settings) {
  std::ostringstream text;
  text << std::hex << "iflag=" << settings.c_iflag << " oflag=" << settings.c_oflag
       << " cflag=" << settings.c_cflag << " lflag=" << settings.c_lflag << " cc=";
  for (int i = 0; i < NCCS; ++i) text << static_cast<int>(settings.c_cc[i]) << ",";
  text << std::dec << " ispeed=" << cfgetispeed(&settings) << " ospeed=" << cfgetospeed(&settings);
  return text.str();
}

bool in_key_mode(const struct termios& settings) {
  return !(settings.c_lflag & (ICANON | ECHO)) && (settings.c_lflag & ISIG);
}

bool in_raw_mode(const struct termios& settings) {
  return !(settings.c_lflag & (ICANON | ECHO | ISIG));
}

}  // namespace ptytest
