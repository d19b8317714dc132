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
  signal(SIGPIPE, SIG_DFL);
  if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
  if (!invocation.cwd.empty() && chdir(invocation.cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

std::string binary_path() {
  return NOMYX_BINARY;
}

std::string binary_directory() {
  return std::filesystem::canonical(binary_path()).parent_path().string();
}

std::string fixture(const std::string& name) {
  return std::string(NOMYX_FIXTURES) + "/" + name;
}

Outcome run_nomyx(const Invocation& invocation) {
  // The parent writes standard input through a pipe; a child that ends
  // without reading it must not take the test down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  std::string program = invocation.program.empty() ? binary_path() : invocation.program;
  std::vector<char*> argv{program.data()};
  std::vector<std::string> args = invocation.args;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  if (const char* path = getenv("PATH")) environment.push_back(std::string("PATH=") + path);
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
  int out_pipe[2], err_pipe[2];
  make_pipe(out_pipe);
  make_pipe(err_pipe);

  pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) exec_child(invocation, argv.data(), envp.data(), in_fd, out_pipe[1], err_pipe[1]);

  close(in_fd);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int in_write = invocation.input ? in_pipe[1] : -1;
  size_t written = 0;
  if (in_write >= 0) fcntl(in_write, F_SETFL, O_NONBLOCK);

  Outcome outcome;
  struct Stream {
    int fd;
    std::string* text;
  } streams[] = {{out_pipe[0], &outcome.out}, {err_pipe[0], &outcome.err}};
  int waited_ms = 0;
  bool hung = false;
  for (;;) {
    pollfd fds[3];
    int count = 0;
    for (const Stream& stream : streams)
      if (stream.fd >= 0) fds[count++] = {stream.fd, POLLIN, 0};
    if (in_write >= 0) fds[count++] = {in_write, POLLOUT, 0};
    if (count == 0) break;
    const int kSliceMs = 100;
    int ready = poll(fds, count, kSliceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll");
    if (ready == 0) {
      waited_ms += kSliceMs;
      if (waited_ms >= kHangLimitMs) {
        hung = true;
        kill(child, SIGKILL);
        break;
      }
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_write) {
        const std::string& input = *invocation.input;
        ssize_t n = written < input.size()
                        ? write(in_write, input.data() + written, input.size() - written)
                        : 0;
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno == EAGAIN) continue;
        if (n < 0 || written == input.size()) {
          close(in_write);
          in_write = -1;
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
  if (in_write >= 0) close(in_write);
  for (const Stream& stream : streams)
    if (stream.fd >= 0) close(stream.fd);

  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) fail("waitpid");
  if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.status = 128 + WTERMSIG(status);
  }
  if (hung) outcome.err += "\n<<killed: the run did not end>>";
  return outcome;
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
