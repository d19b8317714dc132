#include "console/console.h"

#include <cstdarg>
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

}  // namespace

void con_write(FILE* stream, const char* text) {
  fputs(text, stream);
  if (con_is_terminal(stream)) fflush(stream);
}

void con_write_bytes(FILE* stream, const char* text, size_t length) {
  fwrite(text, 1, length, stream);
  if (con_is_terminal(stream)) fflush(stream);
}

void con_printf(FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stream, format, arguments);
  va_end(arguments);
  if (con_is_terminal(stream)) fflush(stream);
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
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (for_terminal && is_control_byte(c)) {
      if (length + 2 >= size) break;
      buffer[length++] = '^';
      buffer[length++] = static_cast<char>(c == 127 ? '?' : c + '@');
    } else {
      if (length + 1 >= size) break;
      buffer[length++] = static_cast<char>(c);
    }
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
