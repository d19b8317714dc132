// The line editor of the typed command line at a POSIX terminal: the editing
// itself (a pure function of the line, its cursor and one key), the layout of
// the line on a terminal of a given width, and the loop that reads keys and
// redraws, over the terminal operations of the platform layer.
#ifndef NOMYX_CONSOLE_LINE_EDITOR_H_
#define NOMYX_CONSOLE_LINE_EDITOR_H_

#include <cstddef>

#include "cmdline/cmdline.h"  // kCommandLineMax

// The longest line, in bytes: the command-line buffer's limit.
const int kEditedLineMax = kCommandLineMax;

struct EditedLine {
  char text[kEditedLineMax + 1];  // always ends in a NUL
  int length;                     // bytes in use, at most limit
  int cursor;                     // byte offset, always at the start of a character
  bool overwrite;                 // Insert switched typing to overwriting
  int limit;                      // at most kEditedLineMax
};

// One key as the terminal sent it: the codes that read_key would give, and
// the bytes typed for a character key (one, or a whole UTF-8 character).
struct EditKey {
  int code;    // a character code, or the lead code (0 or 224) of an extended key
  int second;  // the second code of an extended key, or -1
  unsigned char text[4];
  int text_length;  // 0 for keys without a character
};

enum EditResult {
  kEditDone,      // the key was applied (or had nothing to do)
  kEditRefused,   // the key was refused: the line is full; ring the bell
  kEditAccepted,  // Enter (or Ctrl-D on an empty line): the line is complete
};

void edit_line_begin(EditedLine* line, int limit);

// Applies one key: Left/Right, Home/End and Ctrl-A/Ctrl-E, Ctrl-Left and
// Ctrl-Right by word, Backspace, Delete and Ctrl-D, Ctrl-U (to the start),
// Ctrl-K (to the end), Ctrl-W (the word before the cursor), Insert (overwrite
// on and off), Escape (clears the line), Enter; a character (Tab included)
// goes in at the cursor, or over the character there when overwriting. A
// character goes in whole or not at all. Every other key is ignored. Words
// are runs of characters other than blanks and tabs, which separate the
// words of the command line.
EditResult edit_line(EditedLine* line, const EditKey& key);

// Where a character starts on the terminal: the row below the first row of
// the prompt, and the column.
struct ScreenPos {
  int row;
  int col;
};

// The prompt and the line as the terminal shows them, wrapped at columns: the
// position of the cursor and of the end. A position is never past the last
// column: one that fills a row stands at the start of the next.
struct LineLayout {
  ScreenPos cursor;
  ScreenPos end;
};
LineLayout layout_line(const char* prompt, const EditedLine& line, int columns);

// Appends the line as the terminal is sent it (visible escapes for control
// characters, as con_append_text shows them) to out, of size bytes; returns
// the new length. out must hold con_shown_size(line.length) bytes more.
size_t shown_line(const EditedLine& line, char* out, size_t size, size_t length);

// Reads the typed command line with the line editor when the standard input
// is the terminal the program runs at: prompt_shown is the prompt as the
// terminal shows it (empty when the prompt went elsewhere). Fills buffer (of
// size bytes, at least kEditedLineMax + 1) and returns 0; -1 when there is no
// such terminal, and the line is to be read as plain input.
int read_edited_line(const char* prompt_shown, char* buffer, size_t size);

#endif  // NOMYX_CONSOLE_LINE_EDITOR_H_
