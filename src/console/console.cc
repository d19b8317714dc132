#include "console/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cmdline/cmdline.h"
#include "console/messages.h"
#include "platform/platform.h"

#ifndef NOMYX_VERSION
#error "NOMYX_VERSION is set by the build from the project version"
#endif

namespace {

const int kMessageBufferSize = 1004;

bool is_control_byte(unsigned char c) {
  return c < 32 || c == 127;
}

bool is_quit_key(int key) {
  return key == 3 || key == 27;
}

// Set once standard output has failed: what is still written to it is
// dropped.
bool g_output_failed = false;
// Set while report_error reports: a failure of standard output then only
// ends the writes, since the run already ends with status 1 and its message.
bool g_reporting = false;

void output_failed(int error) {
  g_output_failed = true;
  if (plat_reader_gone(error)) exit(1);  // the reader has gone: end quietly
  if (g_reporting) return;
  report_error(1, kMsgOutputFailed, strerror(error));
  exit(1);
}

// Called after each write: reports the first failure of standard output.
void check_output(FILE* stream) {
  if (stream == stdout && !g_output_failed && ferror(stdout)) output_failed(errno);
}

bool dropped(FILE* stream) {
  return stream == stdout && g_output_failed;
}

// Code points that a terminal takes as commands: the C1 controls, and the
// bidirectional formatting characters, which reorder what follows them.
bool is_command_code_point(unsigned code) {
  return (code >= 0x80 && code <= 0x9f) || (code >= 0x202a && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069);
}

// Length of the valid UTF-8 sequence of two to four bytes at the start of s
// (no overlong form, no surrogate, nothing above U+10FFFF), with its code
// point; 0 when there is none.
size_t utf8_sequence(const unsigned char* s, size_t available, unsigned* code) {
  unsigned char lead = s[0];
  size_t length;
  unsigned value, smallest;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1fu, smallest = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0fu, smallest = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xc0) != 0x80) return 0;
    value = value << 6 | (s[i] & 0x3fu);
  }
  if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *code = value;
  return length;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

ShownChar con_shown_char(const char* text, size_t available) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  ShownChar shown;
  shown.escaped = false;
  shown.code = s[0];
  size_t sequence = utf8_sequence(s, available, &shown.code);
  shown.bytes = sequence ? sequence : 1;
  if (is_control_byte(s[0])) {
    shown.escaped = true;
    shown.shown[0] = '^';
    shown.shown[1] = static_cast<char>(s[0] == 127 ? '?' : s[0] + '@');
    shown.length = 2;
  } else if (kTerminalObeysUnicodeControls && is_command_code_point(shown.code)) {
    // "\x9B" for a byte of its own, "\u009B" for an encoded character.
    shown.escaped = true;
    char* out = shown.shown;
    *out++ = '\\';
    *out++ = sequence ? 'u' : 'x';
    for (int shift = sequence ? 12 : 4; shift >= 0; shift -= 4)
      *out++ = kHexDigits[(shown.code >> shift) & 0xf];
    shown.length = static_cast<size_t>(out - shown.shown);
  } else {
    memcpy(shown.shown, text, shown.bytes);
    shown.length = shown.bytes;
  }
  return shown;
}

void con_write(FILE* stream, const char* text) {
  if (dropped(stream)) return;
  fputs(text, stream);
  if (con_is_terminal(stream)) fflush(stream);
  check_output(stream);
}

void con_write_bytes(FILE* stream, const char* text, size_t length) {
  if (dropped(stream)) return;
  fwrite(text, 1, length, stream);
  if (con_is_terminal(stream)) fflush(stream);
  check_output(stream);
}

void con_printf(FILE* stream, const char* format, ...) {
  if (dropped(stream)) return;
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stream, format, arguments);
  va_end(arguments);
  if (con_is_terminal(stream)) fflush(stream);
  check_output(stream);
}

void con_flush(FILE* stream) {
  if (dropped(stream)) return;
  fflush(stream);
  check_output(stream);
}

int con_finish_output(int status) {
  if (g_output_failed) return 1;
  if (fflush(stdout) == 0 && !ferror(stdout)) return status;
  int error = errno;
  g_output_failed = true;
  if (plat_reader_gone(error)) return 1;
  // The end-of-run wait is over: the message alone.
  char message[kMessageBufferSize];
  format_message(message, sizeof message, kMsgOutputFailed, strerror(error));
  write_banner();
  con_write(stderr, message);
  return 1;
}

bool con_is_terminal(FILE* stream) {
  static int out_terminal = -1;
  static int err_terminal = -1;
  int* cached = stream == stdout ? &out_terminal : stream == stderr ? &err_terminal : nullptr;
  if (!cached) return false;
  if (*cached < 0) *cached = plat_is_terminal(stream);
  return *cached != 0;
}

size_t con_append_text(char* buffer, size_t size, size_t length, const char* text,
                       bool for_terminal) {
  if (size == 0) return length;
  if (length >= size) length = size - 1;
  size_t available = strlen(text);
  while (available > 0) {
    ShownChar shown = con_shown_char(text, available);
    const char* bytes = for_terminal ? shown.shown : text;
    size_t count = for_terminal ? shown.length : shown.bytes;
    if (length + count >= size) break;
    memcpy(buffer + length, bytes, count);
    length += count;
    text += shown.bytes;
    available -= shown.bytes;
  }
  buffer[length] = '\0';
  return length;
}

void con_buffer_streams() {
  static char out_buffer[1 << 16];
  static char err_buffer[1 << 16];
  if (!con_is_terminal(stdout)) setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  if (!con_is_terminal(stderr)) setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
}

void write_banner() {
  con_printf(stderr,
             "Nomyx -- the virus name cross-referencing system\n"
             "Version " NOMYX_VERSION
             " {%s} [compiled %s %s]\n"
             "Copyright (C) 2026 The Nomyx developers\n"
             "\n",
             kSystemName, __DATE__, __TIME__);
}

void format_message(char* buffer, size_t size, const char* format, const char* argument) {
  size_t at = 0;
  auto put = [&](char c) {
    if (at + 1 < size) buffer[at++] = c;
  };
  for (const char* f = format; *f; ++f) {
    if (f[0] == '%' && f[1] == 's' && argument) {
      for (const char* a = argument; *a; ++a) put(*a);
      argument = nullptr;  // only one placeholder is filled
      ++f;
    } else {
      put(*f);
    }
  }
  buffer[at] = '\0';
}

int report_error(int status, const char* format, const char* argument) {
  g_reporting = true;
  char shown[kMessageBufferSize];
  if (argument) {
    con_append_text(shown, sizeof shown, 0, argument, con_is_terminal(stderr));
    argument = shown;
  }
  char message[kMessageBufferSize];
  format_message(message, sizeof message, format, argument);
  write_banner();
  con_write(stderr, message);
  prompt_and_wait(g_settings.interactive_mode, kQuitPrompt, kQuitEraser);
  g_reporting = false;
  return status;
}

int prompt_and_wait(int wait, const char* prompt, const char* eraser) {
  if (!wait) return poll_quit_key(kPageEraser);
  con_write(stdout, prompt);
  int key = plat_read_key();
  con_write(stdout, eraser);
  return is_quit_key(key);
}

int poll_quit_key(const char* eraser) {
  if (!plat_key_waiting()) return 0;
  int key = plat_read_key();
  con_write(stdout, eraser);
  return is_quit_key(key);
}

void clear_progress_line() {
  con_write_bytes(stderr, kClearLineText, strlen(kClearLineText));
}

int console_height() {
  return plat_console_height();
}
