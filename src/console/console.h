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

// Flushes the stream, with the same check for a failed standard output as
// every write.
void con_flush(FILE* stream);

// Gives each output stream that is no terminal a large buffer, so that its
// output leaves in few large writes. Call before anything is written.
void con_buffer_streams();

// Whether the stream writes to a terminal; asked once per stream.
bool con_is_terminal(FILE* stream);

// Appends text to buffer, whose first length bytes are in use, and returns
// the new length. Nothing is written past size bytes and the buffer always
// ends in a NUL; text that does not fit is cut, never inside a character or
// an escape. With for_terminal set, what a terminal would obey goes in as a
// visible escape: each control byte (0 to 31 and 127) as a caret pair, "^["
// for Escape and "^?" for 127; and where the terminal takes them as commands
// (POSIX terminals, not the Win32 console, whose code page shows those bytes
// as characters), a C1 control as "\x9B" when it is a byte of its own, or
// as "\u009B" when it is UTF-8 encoded, and a bidirectional formatting
// character (U+202A to U+202E, U+2066 to U+2069) as "\u202E". Text from a
// data or configuration file then cannot retitle, clear or reprogram the
// terminal, nor reverse what is read. Without for_terminal the bytes go in
// as they are.
size_t con_append_text(char* buffer, size_t size, size_t length, const char* text,
                       bool for_terminal);

// Room for a text of n bytes once shown on a terminal, with its NUL: a byte
// of its own can take four ("\x9B").
constexpr size_t con_shown_size(size_t n) {
  return 4 * n + 1;
}

// One character of a text as a terminal is sent it.
struct ShownChar {
  size_t bytes;   // bytes of the text that the character takes, at least 1
  char shown[8];  // what the terminal is sent for it
  size_t length;  // bytes of shown
  bool escaped;   // shown as a visible escape
  unsigned code;  // its code point (a byte of its own: the byte)
};

// The character at the start of text, of which available bytes (at least 1)
// may be read, shown as con_append_text shows it for a terminal. A valid
// UTF-8 sequence is one character; any other byte is one of its own.
ShownChar con_shown_char(const char* text, size_t available);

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

// Standard output that cannot be written: the first failed write is reported
// at once through report_error ("Nomyx error: " and the reason), and the
// program ends with status 1; later writes to it are dropped. A closed pipe
// ends the program quietly instead, as the pipe's reader expects (where
// SIGPIPE has not already ended it). con_finish_output flushes what is still
// buffered at the end of a run and returns status, or 1 (after the message,
// without a second end-of-run wait) when that fails.
int con_finish_output(int status);

#endif  // NOMYX_CONSOLE_CONSOLE_H_
