#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A line written with "|" where the cursor stands, and "_" for overwrite.
EditedLine line_of(const std::string& marked, int limit = kEditedLineMax) {
  EditedLine line;
  edit_line_begin(&line, limit);
  std::string text;
  for (char c : marked) {
    if (c == '|') {
      line.cursor = static_cast<int>(text.size());
    } else if (c == '_') {
      line.overwrite = true;
    } else {
      text += c;
    }
  }
  memcpy(line.text, text.c_str(), text.size() + 1);
  line.length = static_cast<int>(text.size());
  return line;
}

std::string marked(const EditedLine& line) {
  std::string text(line.text, line.length);
  return (line.overwrite ? "_" : "") + text.insert(line.cursor, "|");
}

EditKey typed(const std::string& bytes) {
  EditKey key{static_cast<unsigned char>(bytes[0]), -1, {}, static_cast<int>(bytes.size())};
  memcpy(key.text, bytes.data(), bytes.size());
  if (bytes.size() > 1) key.code = '?';  // a character above 255, as the decoder gives it
  return key;
}
EditKey control(char letter) {
  return EditKey{letter - '@', -1, {static_cast<unsigned char>(letter - '@')}, 1};
}
EditKey extended(int second) {
  return EditKey{224, second, {}, 0};
}

const EditKey kLeft = extended(75), kRight = extended(77), kHome = extended(71),
              kEnd = extended(79), kInsert = extended(82), kDelete = extended(83),
              kWordLeft = extended(115), kWordRight = extended(116), kUp = extended(72),
              kF1 = EditKey{0, 59, {}, 0}, kBackspace = EditKey{127, -1, {127}, 1},
              kEscape = EditKey{27, -1, {27}, 1}, kEnter = EditKey{13, -1, {13}, 1};

TEST(EditLine, KeysTable) {
  const std::string e_acute = "\xc3\xa9";        // two bytes
  const std::string euro = "\xe2\x82\xac";       // three
  const std::string emoji = "\xf0\x9f\x98\x80";  // four
  const struct {
    const char* name;
    std::string before;
    EditKey key;
    std::string after;
    EditResult result;
  } cases[] = {
      {"insert at end", "ab|", typed("c"), "abc|", kEditDone},
      {"insert in the middle", "a|c", typed("b"), "ab|c", kEditDone},
      {"tab goes in", "a|", typed("\t"), "a\t|", kEditDone},
      {"UTF-8 goes in whole", "a|b", typed(euro), "a" + euro + "|b", kEditDone},
      {"overwrite", "_a|bc", typed("X"), "_aX|c", kEditDone},
      {"overwrite at end inserts", "_ab|", typed("c"), "_abc|", kEditDone},
      {"overwrite a wide character", "_a|" + euro + "b", typed("x"), "_ax|b", kEditDone},
      {"insert toggles", "a|b", kInsert, "_a|b", kEditDone},
      {"insert toggles back", "_a|b", kInsert, "a|b", kEditDone},
      {"left", "ab|", kLeft, "a|b", kEditDone},
      {"left at start", "|ab", kLeft, "|ab", kEditDone},
      {"left over UTF-8", "a" + emoji + "|", kLeft, "a|" + emoji, kEditDone},
      {"right over UTF-8", "a|" + e_acute + "b", kRight, "a" + e_acute + "|b", kEditDone},
      {"right at end", "ab|", kRight, "ab|", kEditDone},
      {"left over a lone byte", "a\x80\x80|", kLeft, "a\x80|\x80", kEditDone},
      {"home", "ab|c", kHome, "|abc", kEditDone},
      {"end", "a|bc", kEnd, "abc|", kEditDone},
      {"Ctrl-A", "ab|c", control('A'), "|abc", kEditDone},
      {"Ctrl-E", "a|bc", control('E'), "abc|", kEditDone},
      {"word left", "-c  alpha be|ta", kWordLeft, "-c  alpha |beta", kEditDone},
      {"word left over blanks", "-c  |alpha", kWordLeft, "|-c  alpha", kEditDone},
      {"word right", "-|c  alpha", kWordRight, "-c  |alpha", kEditDone},
      {"word right at last word", "-c a|lpha", kWordRight, "-c alpha|", kEditDone},
      {"backspace", "ab|c", kBackspace, "a|c", kEditDone},
      {"Ctrl-H", "ab|c", control('H'), "a|c", kEditDone},
      {"backspace UTF-8", "a" + euro + "|b", kBackspace, "a|b", kEditDone},
      {"backspace at start", "|ab", kBackspace, "|ab", kEditDone},
      {"delete", "a|bc", kDelete, "a|c", kEditDone},
      {"delete UTF-8", "a|" + emoji + "b", kDelete, "a|b", kEditDone},
      {"delete at end", "ab|", kDelete, "ab|", kEditDone},
      {"Ctrl-D deletes", "a|bc", control('D'), "a|c", kEditDone},
      {"Ctrl-D at end", "ab|", control('D'), "ab|", kEditDone},
      {"Ctrl-D on an empty line ends input", "|", control('D'), "|", kEditAccepted},
      {"Ctrl-U", "ab|cd", control('U'), "|cd", kEditDone},
      {"Ctrl-K", "ab|cd", control('K'), "ab|", kEditDone},
      {"Ctrl-W", "-c alpha be|ta", control('W'), "-c alpha |ta", kEditDone},
      {"Ctrl-W over blanks", "-c alpha  |x", control('W'), "-c |x", kEditDone},
      {"Escape clears", "ab|cd", kEscape, "|", kEditDone},
      {"enter", "a|b", kEnter, "a|b", kEditAccepted},
      {"line feed", "a|b", control('J'), "a|b", kEditAccepted},
      // Keys without a meaning here change nothing and never go in.
      {"up", "a|b", kUp, "a|b", kEditDone},
      {"F1", "a|b", kF1, "a|b", kEditDone},
      {"unknown sequence", "a|b", extended(0), "a|b", kEditDone},
      {"other control", "a|b", control('G'), "a|b", kEditDone},
      {"Ctrl-C as a key", "a|b", control('C'), "a|b", kEditDone},
  };
  for (const auto& c : cases) {
    EditedLine line = line_of(c.before);
    EXPECT_EQ(c.result, edit_line(&line, c.key)) << c.name;
    EXPECT_EQ(c.after, marked(line)) << c.name;
    EXPECT_EQ('\0', line.text[line.length]) << c.name;
  }
}

// At the limit a character is refused whole; the line never grows past it.
TEST(EditLine, RefusesCharactersAtTheLimit) {
  const struct {
    int limit;
    std::string before;
    std::string typed;
    std::string after;
    EditResult result;
  } cases[] = {
      {4, "abc|", "d", "abcd|", kEditDone},
      {4, "abcd|", "e", "abcd|", kEditRefused},
      {4, "ab|", "\xc3\xa9", "ab\xc3\xa9|", kEditDone},
      {4, "a|bc", "\xe2\x82\xac", "a|bc", kEditRefused},  // five bytes, one too many
      {4, "_a|bcd", "x", "_ax|cd", kEditDone},            // overwriting keeps the length
      {4, "_a|bcd", "\xc3\xa9", "_a|bcd", kEditRefused},
  };
  for (const auto& c : cases) {
    EditedLine line = line_of(c.before, c.limit);
    EXPECT_EQ(c.result, edit_line(&line, typed(c.typed))) << c.before << " + " << c.typed;
    EXPECT_EQ(c.after, marked(line)) << c.before << " + " << c.typed;
    EXPECT_LE(line.length, c.limit);
  }
  // The whole buffer: 1003 bytes and no more.
  EditedLine line;
  edit_line_begin(&line, kEditedLineMax);
  int refused = 0;
  for (int i = 0; i < 1100; ++i) refused += edit_line(&line, typed("x")) == kEditRefused;
  EXPECT_EQ(kEditedLineMax, line.length);
  EXPECT_EQ(1100 - kEditedLineMax, refused);
}

// "zbo", Left, Left, "X", End, "t" gives "zXbot".
TEST(EditLine, TypedSequence) {
  EditedLine line;
  edit_line_begin(&line, kEditedLineMax);
  for (const EditKey& key :
       {typed("z"), typed("b"), typed("o"), kLeft, kLeft, typed("X"), kEnd, typed("t")})
    edit_line(&line, key);
  EXPECT_EQ("zXbot|", marked(line));
  EXPECT_EQ(kEditAccepted, edit_line(&line, kEnter));
}

TEST(LayoutLine, WrapsAtTheWidth) {
  const std::string wide = "\xe4\xb8\xad";  // one character, two columns
  const struct {
    const char* name;
    std::string prompt;
    std::string line;
    int columns;
    ScreenPos cursor, end;
  } cases[] = {
      {"short", "P> ", "ab|c", 80, {0, 5}, {0, 6}},
      {"fills the row exactly", "P> ", "abcd|e", 8, {0, 7}, {1, 0}},
      {"cursor after a full row", "P> ", "abcde|", 8, {1, 0}, {1, 0}},
      {"two rows and a bit", "", "abcdefghij|", 4, {2, 2}, {2, 2}},
      {"escapes wrap column by column", "P> ", "ab\x01|c", 6, {1, 1}, {1, 2}},
      {"a wide character that does not fit moves whole", "P> ", "ab|" + wide, 6, {1, 0}, {1, 2}},
      {"wide characters that fit", "", wide + "|" + wide, 4, {0, 2}, {1, 0}},
      {"C1 shown as its escape", "", "|\xc2\x9b", 80, {0, 0}, {0, 6}},
      {"combining mark takes no column", "", "e\xcc\x81|x", 80, {0, 1}, {0, 2}},
  };
  for (const auto& c : cases) {
    EditedLine line = line_of(c.line);
    LineLayout layout = layout_line(c.prompt.c_str(), line, c.columns);
    EXPECT_EQ(c.cursor.row, layout.cursor.row) << c.name;
    EXPECT_EQ(c.cursor.col, layout.cursor.col) << c.name;
    EXPECT_EQ(c.end.row, layout.end.row) << c.name;
    EXPECT_EQ(c.end.col, layout.end.col) << c.name;
  }
}

TEST(ShownLine, ControlCharactersAsEscapes) {
  EditedLine line = line_of("a\tb\x1b\xe2\x80\xae\xc3\xa9|");
  char out[64];
  size_t length = shown_line(line, out, sizeof out, 0);
  EXPECT_EQ("a^Ib^[\\u202E\xc3\xa9", std::string(out, length));
}

}  // namespace
