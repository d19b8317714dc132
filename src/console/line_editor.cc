#include "console/line_editor.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "platform/platform.h"

namespace {

// Second codes of the extended keys the editor knows (those of the Win32
// console).
const int kKeyHome = 71;
const int kKeyLeft = 75;
const int kKeyRight = 77;
const int kKeyEnd = 79;
const int kKeyInsert = 82;
const int kKeyDelete = 83;
const int kKeyCtrlLeft = 115;
const int kKeyCtrlRight = 116;

const int kNoSecond = -1;

bool is_separator(char c) {
  return c == ' ' || c == '\t';
}

// Bytes of the character at pos (pos < length).
int char_bytes(const EditedLine& line, int pos) {
  return static_cast<int>(con_shown_char(line.text + pos, line.length - pos).bytes);
}

// Start of the character before pos (pos > 0): the start nearest before pos
// whose character ends exactly at pos, or pos - 1.
int char_before(const EditedLine& line, int pos) {
  for (int back = 2; back <= 4 && back <= pos; ++back)
    if (char_bytes(line, pos - back) == back) return pos - back;
  return pos - 1;
}

int char_after(const EditedLine& line, int pos) {
  return pos + char_bytes(line, pos);
}

// Removes the bytes from..to.
void erase(EditedLine* line, int from, int to) {
  memmove(line->text + from, line->text + to, line->length - to + 1);
  line->length -= to - from;
  line->cursor = from;
}

// Puts text in place of the bytes from..to, if the line stays within its
// limit; the cursor goes after it.
bool replace(EditedLine* line, int from, int to, const unsigned char* text, int count) {
  int length = line->length - (to - from) + count;
  if (length > line->limit) return false;
  memmove(line->text + from + count, line->text + to, line->length - to + 1);
  memcpy(line->text + from, text, count);
  line->length = length;
  line->cursor = from + count;
  return true;
}

int word_left(const EditedLine& line) {
  int pos = line.cursor;
  while (pos > 0 && is_separator(line.text[pos - 1])) pos = char_before(line, pos);
  while (pos > 0 && !is_separator(line.text[pos - 1])) pos = char_before(line, pos);
  return pos;
}

// The start of the next word, as the Win32 console moves.
int word_right(const EditedLine& line) {
  int pos = line.cursor;
  while (pos < line.length && !is_separator(line.text[pos])) pos = char_after(line, pos);
  while (pos < line.length && is_separator(line.text[pos])) pos = char_after(line, pos);
  return pos;
}

EditResult extended_key(EditedLine* line, int second) {
  switch (second) {
    case kKeyLeft:
      if (line->cursor > 0) line->cursor = char_before(*line, line->cursor);
      break;
    case kKeyRight:
      if (line->cursor < line->length) line->cursor = char_after(*line, line->cursor);
      break;
    case kKeyHome:
      line->cursor = 0;
      break;
    case kKeyEnd:
      line->cursor = line->length;
      break;
    case kKeyCtrlLeft:
      line->cursor = word_left(*line);
      break;
    case kKeyCtrlRight:
      line->cursor = word_right(*line);
      break;
    case kKeyDelete:
      if (line->cursor < line->length) erase(line, line->cursor, char_after(*line, line->cursor));
      break;
    case kKeyInsert:
      line->overwrite = !line->overwrite;
      break;
    default:  // Up, Down, function keys, unknown sequences: nothing to do here
      break;
  }
  return kEditDone;
}

EditResult insert(EditedLine* line, const EditKey& key) {
  int to = line->cursor;
  if (line->overwrite && to < line->length) to = char_after(*line, to);
  return replace(line, line->cursor, to, key.text, key.text_length) ? kEditDone : kEditRefused;
}

// Columns a character takes on a terminal: what is shown as an escape takes
// one a byte; East Asian wide characters and most emoji take two; combining
// marks none; everything else one.
int char_width(const ShownChar& shown) {
  if (shown.escaped || shown.bytes == 1) return static_cast<int>(shown.length);
  unsigned c = shown.code;
  if ((c >= 0x300 && c <= 0x36f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff) ||
      (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f) || c == 0x200b ||
      (c >= 0xfe00 && c <= 0xfe0f))
    return 0;
  if ((c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) ||
      (c >= 0x3041 && c <= 0x33ff) || (c >= 0x3400 && c <= 0x4dbf) ||
      (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf) ||
      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
      (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
      (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
      (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x3fffd))
    return 2;
  return 1;
}

// Lays out one character of width columns from pos, as a terminal does:
// what is shown as single columns wraps column by column, a wide character
// that does not fit goes whole to the next row. Returns where it starts.
ScreenPos place(ScreenPos* pos, int width, bool by_column, int columns) {
  if (!by_column && width > 1 && pos->col + width > columns) *pos = {pos->row + 1, 0};
  ScreenPos start = *pos;
  if (by_column) {
    for (int i = 0; i < width; ++i)
      if (++pos->col == columns) *pos = {pos->row + 1, 0};
  } else if (width > 0) {
    pos->col += width;
    if (pos->col >= columns) *pos = {pos->row + 1, 0};
  }
  return start;
}

}  // namespace

void edit_line_begin(EditedLine* line, int limit) {
  line->text[0] = '\0';
  line->length = 0;
  line->cursor = 0;
  line->overwrite = false;
  line->limit = limit < 0 ? 0 : limit > kEditedLineMax ? kEditedLineMax : limit;
}

EditResult edit_line(EditedLine* line, const EditKey& key) {
  if (key.second != kNoSecond) return extended_key(line, key.second);
  switch (key.code) {
    case '\r':
    case '\n':
      return kEditAccepted;
    case 1:  // Ctrl-A
      line->cursor = 0;
      return kEditDone;
    case 5:  // Ctrl-E
      line->cursor = line->length;
      return kEditDone;
    case 4:  // Ctrl-D: the end of input on an empty line, else Delete
      if (line->length == 0) return kEditAccepted;
      return extended_key(line, kKeyDelete);
    case 8:
    case 127:  // Backspace
      if (line->cursor > 0) erase(line, char_before(*line, line->cursor), line->cursor);
      return kEditDone;
    case 21:  // Ctrl-U
      erase(line, 0, line->cursor);
      return kEditDone;
    case 11:  // Ctrl-K
      line->length = line->cursor;
      line->text[line->length] = '\0';
      return kEditDone;
    case 23:  // Ctrl-W
      erase(line, word_left(*line), line->cursor);
      return kEditDone;
    case 27:  // Escape clears the line, as on the Win32 console
      erase(line, 0, line->length);
      return kEditDone;
    default:
      break;
  }
  bool character = key.text_length > 0 && key.text_length <= 4 &&
                   (key.code == '\t' || (key.code >= 32 && key.code != 127));
  return character ? insert(line, key) : kEditDone;
}

LineLayout layout_line(const char* prompt, const EditedLine& line, int columns) {
  if (columns < 1) columns = 1;
  ScreenPos pos = {0, 0};
  for (const char* p = prompt; *p; ++p) place(&pos, 1, true, columns);
  LineLayout layout;
  layout.cursor = pos;
  for (int at = 0; at < line.length;) {
    ShownChar shown = con_shown_char(line.text + at, line.length - at);
    ScreenPos start = place(&pos, char_width(shown), shown.escaped || shown.bytes == 1, columns);
    if (at == line.cursor) layout.cursor = start;
    at += static_cast<int>(shown.bytes);
  }
  if (line.cursor == line.length) layout.cursor = pos;
  layout.end = pos;
  return layout;
}

size_t shown_line(const EditedLine& line, char* out, size_t size, size_t length) {
  for (int at = 0; at < line.length;) {
    ShownChar shown = con_shown_char(line.text + at, line.length - at);
    if (length + shown.length >= size) break;
    memcpy(out + length, shown.shown, shown.length);
    length += shown.length;
    at += static_cast<int>(shown.bytes);
  }
  return length;
}

namespace {

// The terminal side of the editor: what is on the screen, and how to change
// it into the line as it is now.
struct Screen {
  const char* prompt;
  int columns;
  int cursor_row;  // the row of the terminal's cursor, below the prompt's first row
  char out[con_shown_size(kEditedLineMax) + 1024];
  size_t length;
};

void put(Screen* screen, const char* text) {
  size_t n = strlen(text);
  if (screen->length + n >= sizeof screen->out) return;
  memcpy(screen->out + screen->length, text, n);
  screen->length += n;
}

void put_move(Screen* screen, const char* format, int count) {
  if (count <= 0) return;
  char text[16];
  snprintf(text, sizeof text, format, count);
  put(screen, text);
}

void flush(Screen* screen) {
  plat_line_write(screen->out, screen->length);
  screen->length = 0;
}

// From the terminal's cursor row to pos.
void move_to(Screen* screen, int from_row, ScreenPos pos) {
  put_move(screen, "\x1b[%dA", from_row - pos.row);
  put_move(screen, "\x1b[%dB", pos.row - from_row);
  put(screen, "\r");
  put_move(screen, "\x1b[%dC", pos.col);
  screen->cursor_row = pos.row;
}

// Draws the prompt and the whole line again from the prompt's first row, and
// clears what a longer line before left below it.
void redraw(Screen* screen, const EditedLine& line) {
  LineLayout layout = layout_line(screen->prompt, line, screen->columns);
  put_move(screen, "\x1b[%dA", screen->cursor_row);
  put(screen, "\r");
  put(screen, screen->prompt);
  screen->length = shown_line(line, screen->out, sizeof screen->out, screen->length);
  // A line that fills its last row leaves the terminal's cursor on that row,
  // waiting to wrap: take it to the next row, where the layout puts the end.
  if (layout.end.col == 0 && layout.end.row > 0) put(screen, "\n");
  put(screen, "\x1b[J");
  screen->cursor_row = layout.end.row;
  move_to(screen, layout.end.row, layout.cursor);
  flush(screen);
}

// True when the key only added text at the end of the line that fits on the
// row: the terminal is then sent that text alone, as an echo would be.
bool appended_on_row(const Screen& screen, const EditedLine& before, const EditedLine& after) {
  if (before.cursor != before.length || after.cursor != after.length ||
      after.length <= before.length || memcmp(before.text, after.text, before.length) != 0)
    return false;
  LineLayout was = layout_line(screen.prompt, before, screen.columns);
  LineLayout now = layout_line(screen.prompt, after, screen.columns);
  if (now.end.row != was.end.row || now.end.col == 0) return false;
  for (int at = before.length; at < after.length;) {
    ShownChar shown = con_shown_char(after.text + at, after.length - at);
    if (shown.escaped) return false;
    at += static_cast<int>(shown.bytes);
  }
  return true;
}

}  // namespace

int read_edited_line(const char* prompt_shown, char* buffer, size_t size) {
  if (size < kEditedLineMax + 1 || !plat_line_begin()) return -1;
  static Screen screen;
  screen.prompt = prompt_shown;
  screen.columns = plat_line_columns();
  screen.cursor_row = layout_line(prompt_shown, EditedLine{}, screen.columns).end.row;
  screen.length = 0;
  static EditedLine line, before;
  edit_line_begin(&line, kEditedLineMax);

  for (;;) {
    TypedKey typed;
    LineEvent event = plat_line_read(&typed);
    if (event == kLineClosed) {  // the terminal has gone: as at the end of input
      edit_line_begin(&line, kEditedLineMax);
      break;
    }
    if (event == kLineResized || event == kLineContinued) {
      // After a stop the shell has written its own lines: the line starts
      // again on the row where the cursor stands.
      if (event == kLineContinued) screen.cursor_row = 0;
      screen.columns = plat_line_columns();
      redraw(&screen, line);
      continue;
    }
    EditKey key;
    key.code = typed.code;
    key.second = typed.second;
    key.text_length = typed.count <= 4 ? typed.count : 0;
    memcpy(key.text, typed.bytes, key.text_length);
    before = line;
    EditResult result = edit_line(&line, key);
    if (result == kEditAccepted) break;
    if (result == kEditRefused) {
      plat_line_write("\a", 1);
      continue;
    }
    if (appended_on_row(screen, before, line)) {
      plat_line_write(line.text + before.length, line.length - before.length);
    } else if (before.length != line.length || memcmp(before.text, line.text, line.length) != 0) {
      redraw(&screen, line);
    } else if (before.cursor != line.cursor) {  // only the cursor moves
      move_to(&screen, screen.cursor_row, layout_line(screen.prompt, line, screen.columns).cursor);
      flush(&screen);
    }
  }

  // Enter: the cursor goes past the end of the line, to the start of the
  // next row.
  LineLayout layout = layout_line(screen.prompt, line, screen.columns);
  if (line.cursor != line.length) move_to(&screen, screen.cursor_row, layout.end);
  if (layout.end.col != 0 || layout.end.row == 0) put(&screen, "\n");
  flush(&screen);
  plat_line_end();
  memcpy(buffer, line.text, line.length + 1);
  return 0;
}
