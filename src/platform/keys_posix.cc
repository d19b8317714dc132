// POSIX console: key input from the controlling terminal, its modes and their
// restoration, and the terminal height. The bytes read are turned into key
// codes by key_decoder.cc.
//
// On first use the terminal goes into non-canonical input without echo, with
// signal keys kept, so that a single key press can be seen by a poll. Each
// read_key switches to raw input (no signal keys: Ctrl-C arrives as 3) for the
// one read. The settings found at first use come back at every end of the
// program: a normal exit, the ending signals, and around Ctrl-Z.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace {

enum Mode { kModeSaved = 0, kModeKeys = 1, kModeRaw = 2, kModeLine = 3 };

const int kEscapeWaitMs = 50;  // an Escape with nothing after it is a key of its own

int g_tty = -1;
bool g_tty_tried = false;
struct termios g_saved;
struct termios g_keys;
struct termios g_raw;
struct termios g_line;
volatile sig_atomic_t g_mode = kModeSaved;  // the mode the program wants
volatile sig_atomic_t g_changed = 0;        // whether the terminal may not be as found
volatile sig_atomic_t g_resized = 0;        // the window's size changed
volatile sig_atomic_t g_continued = 0;      // the program was continued after a stop
int g_pending = kNoSecondCode;              // second code of an extended key
unsigned char g_ahead[kKeyBytesMax];        // bytes read but not yet used
int g_ahead_count = 0;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

bool in_foreground() {
  return tcgetpgrp(g_tty) == getpgrp();
}

void set_terminal(const struct termios* settings) {
  while (tcsetattr(g_tty, TCSANOW, settings) != 0 && errno == EINTR) {
  }
}

// Every change of the terminal's mode goes through here. The change is
// recorded before it is made: a signal that arrives during tcsetattr must find
// the terminal marked as changed, or its handler would leave it so.
void apply_mode(int mode) {
  if (mode != kModeSaved) g_changed = 1;
  set_terminal(mode == kModeRaw    ? &g_raw
               : mode == kModeKeys ? &g_keys
               : mode == kModeLine ? &g_line
                                   : &g_saved);
  if (mode == kModeSaved) g_changed = 0;
}

// Puts back the settings found at first use. Safe in a signal handler, and
// works from the background too (SIGTTOU is held off meanwhile).
void restore_terminal() {
  if (!g_changed) return;
  int saved_errno = errno;
  sigset_t hold, previous;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &previous);
  set_terminal(&g_saved);
  g_changed = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = saved_errno;
}

void restore_at_exit() {
  g_mode = kModeSaved;
  restore_terminal();
}

// Calls that a handled signal interrupts start again (a write to the
// terminal, above all, must not fail because of a stop and continue); poll,
// which never does, reports the interruption.
void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Restores the terminal, then ends the program by the same signal with its
// default action, so the parent sees the usual status.
void on_ending_signal(int signal_number) {
  restore_terminal();
  set_handler(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as soon as the handler returns
}

void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  restore_terminal();
  set_handler(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);  // stops here until continued
  set_handler(signal_number, on_stop_signal);
  if (g_mode != kModeSaved && in_foreground()) apply_mode(g_mode);
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  g_continued = 1;
  if (g_mode != kModeSaved && in_foreground()) apply_mode(g_mode);
  errno = saved_errno;
}

void on_resize(int) {
  g_resized = 1;
}

// Installs a handler unless the signal was ignored when the program started
// (nohup, background jobs of a shell without job control).
void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  set_handler(signal_number, handler);
}

// Opens the terminal on first use and makes sure it is in key mode. False when
// there is no console input to be had (no terminal, or a background job).
bool ready_for_keys() {
  if (!g_tty_tried) {
    g_tty_tried = true;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (tcgetattr(fd, &g_saved) != 0) {
      close(fd);
      return false;
    }
    g_tty = fd;
    g_keys = g_saved;
    g_keys.c_lflag &= ~(ICANON | ECHO);
    g_keys.c_cc[VMIN] = 1;
    g_keys.c_cc[VTIME] = 0;
    g_raw = g_keys;
    g_raw.c_lflag &= ~(ISIG | IEXTEN);
    g_raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    // The line editor's mode: keys as they come, signal keys kept.
    g_line = g_keys;
    g_line.c_lflag &= ~IEXTEN;
    g_line.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP);
    for (int signal_number : kEndingSignals) catch_signal(signal_number, on_ending_signal);
    catch_signal(SIGTSTP, on_stop_signal);
    set_handler(SIGCONT, on_continue);
    catch_signal(SIGWINCH, on_resize);
    atexit(restore_at_exit);
  }
  if (g_tty < 0 || !in_foreground()) return false;
  if (g_mode != kModeKeys || !g_changed) {
    g_mode = kModeKeys;
    apply_mode(kModeKeys);
  }
  return true;
}

const int kNoByte = -1;  // nothing arrived in time
const int kDead = -2;    // the terminal is gone

// Next byte from the terminal: waits at most timeout_ms, or for ever when it
// is negative.
int read_byte(int timeout_ms) {
  for (;;) {
    if (timeout_ms >= 0) {
      struct pollfd request = {g_tty, POLLIN, 0};
      int ready = poll(&request, 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return kNoByte;
    }
    unsigned char byte;
    ssize_t got = read(g_tty, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return kDead;
  }
}

// Reads until the bytes ahead make a whole key: a byte that may begin a
// longer key waits at most kEscapeWaitMs for the next one. The bytes after the
// key stay ahead for the next read. Gives the key's code, its decoding and,
// when bytes is set, the bytes it took (at most kKeyBytesMax); -1 when the
// terminal is gone.
int read_one_key(DecodedKey* key, unsigned char* bytes, int* count) {
  if (g_ahead_count == 0) {
    int byte = read_byte(-1);
    if (byte == kDead) {
      g_mode = kModeSaved;
      restore_terminal();
      close(g_tty);
      g_tty = -1;
      return -1;
    }
    g_ahead[g_ahead_count++] = static_cast<unsigned char>(byte);
  }
  int used;
  while ((used = decode_key(g_ahead, g_ahead_count, g_ahead_count < kKeyBytesMax, key)) == 0) {
    int byte = read_byte(kEscapeWaitMs);
    if (byte < 0) {
      used = decode_key(g_ahead, g_ahead_count, false, key);
      break;
    }
    g_ahead[g_ahead_count++] = static_cast<unsigned char>(byte);
  }
  if (bytes) {
    memcpy(bytes, g_ahead, used);
    *count = used;
  }
  g_ahead_count -= used;
  memmove(g_ahead, g_ahead + used, g_ahead_count);
  return key->code;
}

}  // namespace

bool plat_key_waiting() {
  if (g_pending != kNoSecondCode) return true;
  if (!ready_for_keys()) return false;
  if (g_ahead_count > 0) return true;
  struct pollfd request = {g_tty, POLLIN, 0};
  return poll(&request, 1, 0) == 1 && (request.revents & POLLIN);
}

int plat_read_key() {
  if (g_pending != kNoSecondCode) {
    int code = g_pending;
    g_pending = kNoSecondCode;
    return code;
  }
  if (!ready_for_keys()) return -1;
  g_mode = kModeRaw;
  apply_mode(kModeRaw);
  DecodedKey key;
  int code = read_one_key(&key, nullptr, nullptr);
  if (code >= 0) g_pending = key.second;
  if (g_tty >= 0) {
    g_mode = kModeKeys;
    apply_mode(kModeKeys);
  }
  return code;
}

int plat_console_height() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 0;
  return size.ws_row - 1;
}

bool plat_line_begin() {
  // Only the terminal whose modes this file keeps: the controlling one.
  if (!isatty(STDIN_FILENO) || tcgetsid(STDIN_FILENO) != getsid(0) || !ready_for_keys())
    return false;
  g_resized = 0;
  g_continued = 0;
  g_mode = kModeLine;
  apply_mode(kModeLine);
  return true;
}

void plat_line_end() {
  g_mode = kModeSaved;
  if (g_tty >= 0) apply_mode(kModeSaved);
}

LineEvent plat_line_read(TypedKey* typed) {
  static_assert(sizeof typed->bytes == kKeyBytesMax, "a key's bytes fit");
  for (;;) {
    if (g_tty < 0) return kLineClosed;
    if (g_resized) {
      g_resized = 0;
      return kLineResized;
    }
    if (g_continued) {
      g_continued = 0;
      return kLineContinued;
    }
    if (g_ahead_count == 0) {
      // Waits in poll, which a resize or a continue interrupts, not in read,
      // which they would restart.
      struct pollfd request = {g_tty, POLLIN, 0};
      int ready = poll(&request, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return kLineClosed;
    }
    DecodedKey key;
    if (read_one_key(&key, typed->bytes, &typed->count) < 0) return kLineClosed;
    typed->code = key.code;
    typed->second = key.second;
    if (typed->second == kNoSecondCode && typed->count == 1) {
      // The terminal's own erase and kill characters keep their meaning.
      cc_t byte = typed->bytes[0];
      if (byte != _POSIX_VDISABLE && byte == g_saved.c_cc[VERASE]) typed->code = 127;
      if (byte != _POSIX_VDISABLE && byte == g_saved.c_cc[VKILL]) typed->code = 21;
    }
    return kLineKey;
  }
}

void plat_line_write(const char* bytes, size_t length) {
  while (length > 0 && g_tty >= 0) {
    ssize_t written = write(g_tty, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

int plat_line_columns() {
  struct winsize size;
  if (g_tty < 0 || ioctl(g_tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}
