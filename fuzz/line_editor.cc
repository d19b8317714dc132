// Fuzz target of the line editor: random keys applied to the editor and to a
// plain model (the line as a list of characters, the cursor as a character
// index) must give the same line, cursor, mode and result; the layout and
// the shown line stay within their bounds for any width.
#include "console/line_editor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"

namespace {

// Characters the keys type: none of them joins its neighbours into another
// character (no lone lead byte of UTF-8).
const char* const kCharacters[] = {"a",
                                   "b",
                                   " ",
                                   "\t",
                                   "-",
                                   "\xc3\xa9",
                                   "\xe2\x82\xac",
                                   "\xf0\x9f\x98\x80",
                                   "\x80",
                                   "\x9b",
                                   "\xff",
                                   "\xc2\x9b",
                                   "\xe2\x80\xae",
                                   "\xe4\xb8\xad"};

struct Model {
  std::vector<std::string> chars;
  size_t cursor = 0;
  bool overwrite = false;
  int limit = 0;

  int bytes() const {
    int n = 0;
    for (const std::string& c : chars) n += static_cast<int>(c.size());
    return n;
  }
  static bool separator(const std::string& c) { return c == " " || c == "\t"; }
};

EditKey character_key(const std::string& c) {
  EditKey key{static_cast<unsigned char>(c[0]), -1, {}, static_cast<int>(c.size())};
  memcpy(key.text, c.data(), c.size());
  if (c.size() > 1) key.code = '?';
  return key;
}

EditKey code_key(int code) {
  return EditKey{code, -1, {static_cast<unsigned char>(code)}, 1};
}

EditKey extended_key(int second) {
  return EditKey{224, second, {}, 0};
}

// Applies a key to the model as the editor is meant to.
EditResult apply(Model* m, int op, const std::string& typed) {
  size_t n = m->chars.size();
  switch (op) {
    case 0: {  // a character
      size_t replaced = m->overwrite && m->cursor < n ? m->chars[m->cursor].size() : 0;
      if (m->bytes() - static_cast<int>(replaced) + static_cast<int>(typed.size()) > m->limit)
        return kEditRefused;
      if (replaced) {
        m->chars[m->cursor] = typed;
      } else {
        m->chars.insert(m->chars.begin() + m->cursor, typed);
      }
      ++m->cursor;
      return kEditDone;
    }
    case 1:  // Left
      if (m->cursor > 0) --m->cursor;
      return kEditDone;
    case 2:  // Right
      if (m->cursor < n) ++m->cursor;
      return kEditDone;
    case 3:  // Home, Ctrl-A
    case 4:
      m->cursor = 0;
      return kEditDone;
    case 5:  // End, Ctrl-E
    case 6:
      m->cursor = n;
      return kEditDone;
    case 7:  // Ctrl-Left
      while (m->cursor > 0 && Model::separator(m->chars[m->cursor - 1])) --m->cursor;
      while (m->cursor > 0 && !Model::separator(m->chars[m->cursor - 1])) --m->cursor;
      return kEditDone;
    case 8:  // Ctrl-Right
      while (m->cursor < n && !Model::separator(m->chars[m->cursor])) ++m->cursor;
      while (m->cursor < n && Model::separator(m->chars[m->cursor])) ++m->cursor;
      return kEditDone;
    case 9:  // Backspace
      if (m->cursor > 0) m->chars.erase(m->chars.begin() + --m->cursor);
      return kEditDone;
    case 10:  // Delete
      if (m->cursor < n) m->chars.erase(m->chars.begin() + m->cursor);
      return kEditDone;
    case 11:  // Ctrl-D
      if (n == 0) return kEditAccepted;
      if (m->cursor < n) m->chars.erase(m->chars.begin() + m->cursor);
      return kEditDone;
    case 12:  // Ctrl-U
      m->chars.erase(m->chars.begin(), m->chars.begin() + m->cursor);
      m->cursor = 0;
      return kEditDone;
    case 13:  // Ctrl-K
      m->chars.resize(m->cursor);
      return kEditDone;
    case 14: {  // Ctrl-W
      size_t from = m->cursor;
      while (from > 0 && Model::separator(m->chars[from - 1])) --from;
      while (from > 0 && !Model::separator(m->chars[from - 1])) --from;
      m->chars.erase(m->chars.begin() + from, m->chars.begin() + m->cursor);
      m->cursor = from;
      return kEditDone;
    }
    case 15:  // Escape
      m->chars.clear();
      m->cursor = 0;
      return kEditDone;
    case 16:  // Insert
      m->overwrite = !m->overwrite;
      return kEditDone;
    case 17:  // Enter
      return kEditAccepted;
    default:  // Up, F1, an unknown sequence, another control key
      return kEditDone;
  }
}

EditKey key_for(int op, const std::string& typed, int variant) {
  switch (op) {
    case 0:
      return character_key(typed);
    case 1:
      return extended_key(75);
    case 2:
      return extended_key(77);
    case 3:
      return extended_key(71);
    case 4:
      return code_key(1);
    case 5:
      return extended_key(79);
    case 6:
      return code_key(5);
    case 7:
      return extended_key(115);
    case 8:
      return extended_key(116);
    case 9:
      return code_key(variant & 1 ? 8 : 127);
    case 10:
      return extended_key(83);
    case 11:
      return code_key(4);
    case 12:
      return code_key(21);
    case 13:
      return code_key(11);
    case 14:
      return code_key(23);
    case 15:
      return code_key(27);
    case 16:
      return extended_key(82);
    case 17:
      return code_key(variant & 1 ? 10 : 13);
    case 18:
      return extended_key(72);
    case 19:
      return EditKey{0, 59, {}, 0};
    case 20:
      return extended_key(0);
    default:
      return code_key(variant % 32 == 13 || variant % 32 == 10 ? 7 : variant % 32);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Model model;
  model.limit = data[0] % 40;  // small limits reach the edge often
  if (data[0] >= 250) model.limit = kEditedLineMax;
  int columns = 1 + data[1] % 90;
  EditedLine line;
  edit_line_begin(&line, model.limit);
  for (size_t i = 2; i < size; ++i) {
    int op = data[i] % 22;
    // Control keys other than those the editor knows are ignored.
    if (op == 21) {
      int code = data[i] / 22 % 32;
      if (code == 1 || code == 4 || code == 5 || code == 8 || code == 9 || code == 10 ||
          code == 11 || code == 13 || code == 21 || code == 23 || code == 27)
        code = 7;
      EditResult got = edit_line(&line, code_key(code));
      if (got != kEditDone) abort();
    } else {
      std::string typed = kCharacters[data[i] / 22 % (sizeof kCharacters / sizeof kCharacters[0])];
      EditResult expected = apply(&model, op, typed);
      EditResult got = edit_line(&line, key_for(op, typed, data[i] / 22));
      if (got != expected) abort();
    }
    std::string text;
    size_t cursor = 0;
    for (size_t c = 0; c < model.chars.size(); ++c) {
      if (c == model.cursor) cursor = text.size();
      text += model.chars[c];
    }
    if (model.cursor == model.chars.size()) cursor = text.size();
    if (text != std::string(line.text, line.length) || line.text[line.length] != '\0') abort();
    if (static_cast<int>(cursor) != line.cursor || model.overwrite != line.overwrite) abort();
    if (line.length > model.limit) abort();

    LineLayout layout = layout_line("Prompt: ", line, columns);
    if (layout.cursor.col < 0 || layout.cursor.col >= columns || layout.end.col < 0 ||
        layout.end.col >= columns || layout.cursor.row > layout.end.row ||
        (layout.cursor.row == layout.end.row && layout.cursor.col > layout.end.col))
      abort();
    std::vector<char> shown(con_shown_size(line.length));
    size_t length = shown_line(line, shown.data(), shown.size(), 0);
    if (length >= shown.size()) abort();
  }
  return 0;
}
