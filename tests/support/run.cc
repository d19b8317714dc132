#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace nomyx_test {

namespace {

// A run that has not ended by then has hung (a blocking open, say); it is
// killed so that the suite still finishes and the case fails.
const int kHangLimitMs = 60000;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const Invocation& invocation, char** argv, char** envp, int in_fd,
                             int out_fd, int err_fd) {
  setsid();
  signal(SIGPIPE, invocation.sigpipe_ignored ? SIG_IGN : SIG_DFL);
  if (dup2(in_fd, 0) < 0 || dup2(err_fd, 2) < 0) _exit(126);
  if (out_fd < 0) {
    close(1);
  } else if (dup2(out_fd, 1) < 0) {
    _exit(126);
  }
  if (!invocation.cwd.empty() && chdir(invocation.cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

std::string env_or_empty(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// Wine's own program, found on PATH before the fork.
std::string wine_path() {
  std::string path = env_or_empty("PATH");
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/wine";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error("wine is not on PATH");
}

// The Win32 program's redirected streams turn every line feed into CR LF:
// check that and take the carriage returns out again.
std::string from_text_mode(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) text += "<<LF without CR>>";
    text += bytes[i];
  }
  return text;
}

struct Child {
  pid_t pid = -1;
  int in_write = -1;  // standard input still to be written, or -1
  int out_fd = -1;
  int err_fd = -1;
};

Child start_child(const Invocation& invocation) {
  // The parent writes standard input through a pipe; a child that ends
  // without reading it must not take the test down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  std::string program = invocation.program.empty() ? binary_path() : invocation.program;
  std::vector<std::string> args;
  if (testing_win32()) args.push_back(wine_path());
  args.push_back(program);
  args.insert(args.end(), invocation.args.begin(), invocation.args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  if (const char* path = getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  if (testing_win32()) {
    // Wine finds its prefix and its settings here; its own messages stay off
    // the program's error stream.
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      if (text.rfind("WINE", 0) == 0 || text.rfind("HOME=", 0) == 0 ||
          text.rfind("USER=", 0) == 0 || text.rfind("XDG_RUNTIME_DIR=", 0) == 0)
        environment.push_back(text);
    }
    if (!getenv("WINEDEBUG")) environment.push_back("WINEDEBUG=-all");
  }
  if (invocation.nomyx) environment.push_back("NOMYX=" + *invocation.nomyx);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int in_pipe[2] = {-1, -1};
  int in_fd;
  if (invocation.input) {
    make_pipe(in_pipe);
    in_fd = in_pipe[0];
  } else {
    in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) fail("open /dev/null");
  }
  int out_pipe[2] = {-1, -1}, err_pipe[2];
  if (invocation.stdout_file.empty()) {
    make_pipe(out_pipe);
  } else if (invocation.stdout_file == "|") {
    make_pipe(out_pipe);
    close(out_pipe[0]);
    out_pipe[0] = -1;
  } else if (invocation.stdout_file != "-") {
    out_pipe[1] = open(invocation.stdout_file.c_str(), O_WRONLY | O_CLOEXEC);
    if (out_pipe[1] < 0) fail("open " + invocation.stdout_file);
  }
  make_pipe(err_pipe);

  Child child;
  child.pid = fork();
  if (child.pid < 0) fail("fork");
  if (child.pid == 0)
    exec_child(invocation, argv.data(), envp.data(), in_fd, out_pipe[1], err_pipe[1]);

  close(in_fd);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);
  child.in_write = invocation.input ? in_pipe[1] : -1;
  if (child.in_write >= 0) fcntl(child.in_write, F_SETFL, O_NONBLOCK);
  child.out_fd = out_pipe[0];
  child.err_fd = err_pipe[0];
  return child;
}

// Writes standard input and reads both streams until the child ends.
Outcome collect(Child child, const Invocation& invocation, std::string out = "") {
  Outcome outcome;
  outcome.out = std::move(out);
  size_t written = 0;
  struct Stream {
    int fd;
    std::string* text;
  } streams[] = {{child.out_fd, &outcome.out}, {child.err_fd, &outcome.err}};
  int waited_ms = 0;
  bool hung = false;
  for (;;) {
    pollfd fds[3];
    int count = 0;
    for (const Stream& stream : streams)
      if (stream.fd >= 0) fds[count++] = {stream.fd, POLLIN, 0};
    if (child.in_write >= 0) fds[count++] = {child.in_write, POLLOUT, 0};
    if (count == 0) break;
    const int kSliceMs = 100;
    int ready = poll(fds, count, kSliceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll");
    if (ready == 0) {
      waited_ms += kSliceMs;
      if (waited_ms >= kHangLimitMs) {
        hung = true;
        kill(child.pid, SIGKILL);
        break;
      }
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == child.in_write) {
        const std::string& input = *invocation.input;
        ssize_t n = written < input.size()
                        ? write(child.in_write, input.data() + written, input.size() - written)
                        : 0;
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno == EAGAIN) continue;
        if (n < 0 || written == input.size()) {
          close(child.in_write);
          child.in_write = -1;
        }
        continue;
      }
      for (Stream& stream : streams) {
        if (stream.fd != fds[i].fd) continue;
        char buffer[4096];
        ssize_t n = read(stream.fd, buffer, sizeof buffer);
        if (n > 0) {
          stream.text->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(stream.fd);
          stream.fd = -1;
        }
      }
    }
  }
  if (child.in_write >= 0) close(child.in_write);
  for (const Stream& stream : streams)
    if (stream.fd >= 0) close(stream.fd);

  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0)
    if (errno != EINTR) fail("waitpid");
  if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.status = 128 + WTERMSIG(status);
  }
  if (testing_win32()) {
    outcome.out = from_text_mode(outcome.out);
    outcome.err = from_text_mode(outcome.err);
  }
  if (hung) outcome.err += "\n<<killed: the run did not end>>";
  return outcome;
}

}  // namespace

bool testing_win32() {
  static const bool win32 = [] {
    std::string program = binary_path();
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
  }();
  return win32;
}

std::string system_name() {
  return testing_win32() ? "Win32" : "Linux";
}

char separator() {
  return testing_win32() ? '\\' : '/';
}

std::string native_path(const std::string& path) {
  if (!testing_win32()) return path;
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::string config_shown(const std::string& native_dir, const std::string& found) {
  if (!testing_win32()) return native_dir + "/" + found;
  std::string path = native_dir + "\\nomyx.cfg";
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path;
}

std::string data_shown(const std::string& native_dir, const std::string& name) {
  return native_dir + separator() + name;
}

std::string binary_path() {
  std::string program = env_or_empty("NOMYX_TEST_PROGRAM");
  return program.empty() ? NOMYX_BINARY : program;
}

std::string binary_directory() {
  return std::filesystem::canonical(binary_path()).parent_path().string();
}

std::string fixture(const std::string& name) {
  return std::string(NOMYX_FIXTURES) + "/" + name;
}

Outcome run_nomyx(const Invocation& invocation) {
  return collect(start_child(invocation), invocation);
}

HeldRun::HeldRun(const Invocation& invocation) : invocation_(invocation) {
  invocation_.input.reset();
  Child child = start_child(invocation_);
  pid_ = child.pid;
  out_fd_ = child.out_fd;
  err_fd_ = child.err_fd;
}

HeldRun::~HeldRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

bool HeldRun::started_output() {
  pollfd request = {out_fd_, POLLIN, 0};
  if (poll(&request, 1, kHangLimitMs) != 1) return false;
  char buffer[4096];
  ssize_t n = read(out_fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  first_out_.append(buffer, static_cast<size_t>(n));
  return true;
}

Outcome HeldRun::finish() {
  Child child;
  child.pid = pid_;
  child.out_fd = out_fd_;
  child.err_fd = err_fd_;
  pid_ = out_fd_ = err_fd_ = -1;
  return collect(child, invocation_, first_out_);
}

const std::string& banner() {
  static const std::string text = [] {
    std::string err = run_nomyx({}).err;
    size_t end = 0;
    for (int line = 0; line < 4 && end != std::string::npos; ++line) {
      end = err.find('\n', end);
      if (end != std::string::npos) ++end;
    }
    return end == std::string::npos ? err : err.substr(0, end);
  }();
  return text;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nomyx_e2e_XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string file = path_ + "/" + name;
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream.flush()) throw std::runtime_error("cannot write " + file);
  return file;
}

}  // namespace nomyx_test
