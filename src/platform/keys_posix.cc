// POSIX console: key input from the controlling terminal, its modes and their
// restoration, and the terminal height.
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

#include "platform/platform.h"

namespace {

enum Mode { kModeSaved = 0, kModeKeys = 1, kModeRaw = 2 };

const int kEscapeWaitMs = 50;  // an Escape with nothing after it is a key of its own

int g_tty = -1;
bool g_tty_tried = false;
struct termios g_saved;
struct termios g_keys;
struct termios g_raw;
volatile sig_atomic_t g_mode = kModeSaved;  // the mode the program wants
volatile sig_atomic_t g_changed = 0;        // whether the terminal is not as found
int g_pending = -1;                         // second code of an extended key
unsigned char g_ahead[8];                   // bytes read but not yet used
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
  set_terminal(mode == kModeRaw ? &g_raw : mode == kModeKeys ? &g_keys : &g_saved);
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

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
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
  if (g_mode != kModeSaved && in_foreground()) apply_mode(g_mode);
  errno = saved_errno;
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
    for (int signal_number : kEndingSignals) catch_signal(signal_number, on_ending_signal);
    catch_signal(SIGTSTP, on_stop_signal);
    set_handler(SIGCONT, on_continue);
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

// Next input byte: waits at most timeout_ms, or for ever when it is negative.
int next_byte(int timeout_ms) {
  if (g_ahead_count > 0) {
    int byte = g_ahead[0];
    memmove(g_ahead, g_ahead + 1, --g_ahead_count);
    return byte;
  }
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

void put_back(int byte) {
  if (byte >= 0 && g_ahead_count < static_cast<int>(sizeof g_ahead))
    g_ahead[g_ahead_count++] = byte;
}

// Second code of an extended key from a CSI sequence's first number and final
// byte; the lead code goes to *lead. 0 for sequences no key is known for.
int csi_key(int number, int final_byte, int* lead) {
  *lead = 224;
  switch (final_byte) {
    case 'A':
      return 72;  // Up
    case 'B':
      return 80;  // Down
    case 'C':
      return 77;  // Right
    case 'D':
      return 75;  // Left
    case 'H':
      return 71;  // Home
    case 'F':
      return 79;  // End
    case 'P':
    case 'Q':
    case 'R':
    case 'S':  // F1 to F4 with modifiers
      *lead = 0;
      return 59 + final_byte - 'P';
    case '~':
      break;
    default:
      return 0;
  }
  switch (number) {
    case 1:
    case 7:
      return 71;  // Home
    case 4:
    case 8:
      return 79;  // End
    case 2:
      return 82;  // Insert
    case 3:
      return 83;  // Delete
    case 5:
      return 73;  // PgUp
    case 6:
      return 81;  // PgDn
    case 23:
      return 133;  // F11
    case 24:
      return 134;  // F12
    default:
      break;
  }
  static const int kFunctionKeys[][2] = {{11, 59}, {12, 60}, {13, 61}, {14, 62}, {15, 63},
                                         {17, 64}, {18, 65}, {19, 66}, {20, 67}, {21, 68}};
  for (const auto& key : kFunctionKeys) {
    if (key[0] == number) {
      *lead = 0;
      return key[1];
    }
  }
  return 0;
}

// Reads the rest of a sequence that began with ESC [ and sets the key.
int read_csi(int* second) {
  int lead = 224;
  int byte = next_byte(kEscapeWaitMs);
  if (byte == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    byte = next_byte(kEscapeWaitMs);
    *second = byte >= 'A' && byte <= 'E' ? 59 + byte - 'A' : 0;
    return *second ? 0 : 224;
  }
  int number = 0;
  bool first_number = true;
  while (byte >= 0x20 && byte <= 0x3f) {  // parameter and intermediate bytes
    if (byte >= '0' && byte <= '9' && first_number && number < 1000)
      number = number * 10 + byte - '0';
    if (byte == ';') first_number = false;
    byte = next_byte(kEscapeWaitMs);
  }
  if (byte < 0x40 || byte > 0x7e) {  // broken off: an unknown key
    if (byte != kNoByte) put_back(byte);
    *second = 0;
    return 224;
  }
  *second = csi_key(number, byte, &lead);
  return *second ? lead : 224;
}

// ESC O and one byte: keypad and F1 to F4 in application mode.
int read_ss3(int* second) {
  int byte = next_byte(kEscapeWaitMs);
  int lead = 224;
  *second = byte >= 0x40 && byte <= 0x7e ? csi_key(0, byte, &lead) : 0;
  if (byte >= 0 && (byte < 0x40 || byte > 0x7e)) put_back(byte);
  return *second ? lead : 224;
}

// A character of several UTF-8 bytes is one key: its code when it is at most
// 255, else "?".
int read_utf8(int lead_byte) {
  int more = lead_byte >= 0xf0 ? 3 : lead_byte >= 0xe0 ? 2 : 1;
  int code = lead_byte & (0x3f >> more);
  for (int i = 0; i < more; ++i) {
    int byte = next_byte(kEscapeWaitMs);
    if (byte < 0 || (byte & 0xc0) != 0x80) {
      put_back(byte);
      return lead_byte;  // not UTF-8 after all: the byte stands for itself
    }
    code = code << 6 | (byte & 0x3f);
  }
  return code <= 255 ? code : '?';
}

int read_one_key() {
  int byte = next_byte(-1);
  if (byte == kDead) {
    g_mode = kModeSaved;
    restore_terminal();
    close(g_tty);
    g_tty = -1;
    return -1;
  }
  if (byte >= 0xc2 && byte <= 0xf4) return read_utf8(byte);
  if (byte != 27) return byte;
  int next = next_byte(kEscapeWaitMs);
  if (next == kNoByte || next == kDead) return 27;
  if (next == 27) {  // two Escapes: the first stands alone
    put_back(next);
    return 27;
  }
  int second = 0;
  int lead = next == '[' ? read_csi(&second) : next == 'O' ? read_ss3(&second) : 224;
  g_pending = second;  // an unknown sequence is an extended key with second code 0
  return lead;
}

}  // namespace

bool plat_key_waiting() {
  if (g_pending >= 0) return true;
  if (!ready_for_keys()) return false;
  if (g_ahead_count > 0) return true;
  struct pollfd request = {g_tty, POLLIN, 0};
  return poll(&request, 1, 0) == 1 && (request.revents & POLLIN);
}

int plat_read_key() {
  if (g_pending >= 0) {
    int code = g_pending;
    g_pending = -1;
    return code;
  }
  if (!ready_for_keys()) return -1;
  g_mode = kModeRaw;
  apply_mode(kModeRaw);
  int key = read_one_key();
  if (g_tty >= 0) {
    g_mode = kModeKeys;
    apply_mode(kModeKeys);
  }
  return key;
}

int plat_console_height() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 0;
  return size.ws_row - 1;
}
