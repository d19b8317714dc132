// Console output: the banner, error reports, prompts and their erasers, the
// poll for a quit key, and the console height.
#ifndef NOMYX_CONSOLE_CONSOLE_H_
#define NOMYX_CONSOLE_CONSOLE_H_

#include <cstdio>

// Writes to a stream, flushed at once when it is a terminal so that the two
// streams, which share the screen, appear in call order.
void con_write(FILE* stream, const char* text);
void con_printf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes length bytes of text, with the same flushing as con_write.
void con_write_bytes(FILE* stream, const char* text, size_t length);

// Gives each output stream that is no terminal a large buffer, so that its
// output leaves in few large writes. Call before anything is written.
void con_buffer_streams();

// Whether the stream writes to a terminal; asked once per stream.
bool con_is_terminal(FILE* stream);

// Appends text to buffer, whose first length bytes are in use, and returns
// the new length. Nothing is written past size bytes and the buffer always
// ends in a NUL; text that does not fit is cut. With for_terminal set, each
// control byte (0 to 31 and 127) goes in as a visible caret pair, "^[" for
// Escape and "^?" for 127, never cut in half: text from a data or
// configuration file then cannot retitle, clear or reprogram the terminal.
// Without it the bytes go in as they are.
size_t con_append_text(char* buffer, size_t size, size_t length, const char* text,
                       bool for_terminal);

// Room for a text of n bytes once shown on a terminal, with its NUL.
constexpr size_t con_shown_size(size_t n) {
  return 2 * n + 1;
}

void write_banner();

// Fills the one "%s" of format (if any) with argument; never writes past size
// bytes. A "%" in the argument stays as it is.
void format_message(char* buffer, size_t size, const char* format, const char* argument);

// Writes the banner and the message to the error stream, performs the
// end-of-run wait and returns status. When the error stream is a terminal the
// argument (a path or a product name) is shown with con_append_text.
int report_error(int status, const char* format, const char* argument = nullptr);

// With wait set, shows the prompt, waits for one key and erases the prompt;
// otherwise only polls. True for a quit key (Ctrl-C or Escape).
int prompt_and_wait(int wait, const char* prompt, const char* eraser);
// Takes a key only if one is waiting, then writes the eraser. True for a quit
// key.
int poll_quit_key(const char* eraser);
void clear_progress_line();
int console_height();

#endif  // NOMYX_CONSOLE_CONSOLE_H_
