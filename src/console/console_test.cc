#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console/messages.h"

namespace {

TEST(FormatMessage, FillsThePlaceholderAsPlainText) {
  char buffer[1004];
  format_message(buffer, sizeof buffer, kMsgUnknownProduct, "50%s%d");
  EXPECT_STREQ("Nomyx error: Cannot identify product '50%s%d', please respecify.\n", buffer);
  format_message(buffer, sizeof buffer, kUsageText, nullptr);
  EXPECT_STREQ(kUsageText, buffer);
}

TEST(FormatMessage, NeverWritesPastTheBuffer) {
  char buffer[32];
  buffer[31] = 'x';
  std::string argument(5000, 'a');
  format_message(buffer, 31, kMsgDataOpen, argument.c_str());
  EXPECT_EQ(30u, std::string(buffer).size());
  EXPECT_EQ('x', buffer[31]);
}

TEST(AppendText, ShowsControlBytesOnlyForTheTerminal) {
  const struct {
    const char* text;
    bool for_terminal;
    const char* shown;
  } cases[] = {
      {"\x1b]0;title\x07", true, "^[]0;title^G"},
      {"\x1b[2J", true, "^[[2J"},
      {"a\tb\rc\nd\x7f\x01\x1f", true, "a^Ib^Mc^Jd^?^A^_"},
      // Printable characters of every kind stay, a lone byte of 160 to 255 too.
      {"caf\xc3\xa9 \xc3\x9b \xe2\x82\xac \xff\xa0\xc2 ^[", true,
       "caf\xc3\xa9 \xc3\x9b \xe2\x82\xac \xff\xa0\xc2 ^["},
      // C1 controls: a byte of its own, or UTF-8 encoded.
      {"\x9b"
       "31m\x80\x9f",
       true, "\\x9B31m\\x80\\x9F"},
      {"\xc2\x9b"
       "2J\xc2\x80\xc2\x9f\xc2\xa0",
       true, "\\u009B2J\\u0080\\u009F\xc2\xa0"},
      // Bidirectional formatting characters; their neighbours U+2029, U+202F,
      // U+2065 and U+206A stay.
      {"\xe2\x80\xae"
       "exe.txt",
       true, "\\u202Eexe.txt"},
      {"\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9", true, "\\u202A\\u202C\\u2066\\u2069"},
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", true,
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // Not UTF-8 (overlong, a surrogate, cut short): each byte on its own.
      {"\xc1\x9b\xed\xa0\x80\xe2\x80", true, "\xc1\\x9B\xed\xa0\\x80\xe2\\x80"},
      {"\x9b\xc2\x9b\xe2\x80\xae", false, "\x9b\xc2\x9b\xe2\x80\xae"},
      {"\x1b[2J\x07\x7f", false, "\x1b[2J\x07\x7f"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    char buffer[64] = "x:";
    size_t length = con_append_text(buffer, sizeof buffer, 2, c.text, c.for_terminal);
    EXPECT_EQ(std::string("x:") + c.shown, buffer) << c.text;
    EXPECT_EQ(strlen(buffer), length);
  }
}

// The buffer is never overrun and a caret pair is never cut in half.
TEST(AppendText, CutsAtTheBufferSize) {
  const struct {
    size_t size;
    size_t length;
    const char* text;
    bool for_terminal;
    const char* result;
  } cases[] = {
      {6, 0, "abcdefgh", false, "abcde"},
      {6, 0, "ab\x1b\x1b", true, "ab^["},
      {6, 0, "abcd\x1b", true, "abcd"},
      {6, 3, "\x1b", true, "ab\x01^["},
      {6, 5, "z", false, "ab\x01\x02\x03"},
      {6, 9, "z", false, "ab\x01\x02\x03"},
      {1, 0, "abc", true, ""},
      {8, 0, "ab\xc2\x9b", true, "ab"},  // "\u009B" takes six
      {9, 0, "ab\xc2\x9b", true, "ab\\u009B"},
      {5, 0, "ab\xe2\x82\xac", false, "ab"},  // a character is never cut
  };
  for (const auto& c : cases) {
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    memcpy(buffer, "ab\x01\x02\x03\x04", 6);  // what is in use already
    std::string before(buffer, sizeof buffer);
    size_t length = con_append_text(buffer, c.size, c.length, c.text, c.for_terminal);
    EXPECT_EQ(std::string(c.result), buffer) << c.size << " " << c.length << " " << c.text;
    EXPECT_EQ(strlen(buffer), length);
    EXPECT_EQ(before.substr(c.size), std::string(buffer + c.size, sizeof buffer - c.size));
  }
}

// A text of n bytes, whatever its bytes, fits a buffer of con_shown_size(n)
// whole, and nothing beyond the buffer is touched.
TEST(AppendText, ShownSizeHoldsAnyText) {
  const unsigned char kBytes[] = {'a',  0x01, 0x1b, 0x7f, 0x80, 0x9b, 0x9f, 0xc2, 0xc3,
                                  0xe2, 0x80, 0x81, 0xae, 0xa6, 0xf0, 0x9f, 0xff};
  unsigned seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t n = round % 40;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      text += static_cast<char>(kBytes[(seed >> 16) % sizeof kBytes]);
    }
    std::vector<char> buffer(con_shown_size(n) + 8, '#');
    size_t length = con_append_text(buffer.data(), con_shown_size(n), 0, text.c_str(), true);
    ASSERT_LT(length, con_shown_size(n));
    size_t whole = 0;
    for (size_t at = 0; at < n;) {
      ShownChar shown = con_shown_char(text.c_str() + at, n - at);
      whole += shown.length;
      at += shown.bytes;
    }
    ASSERT_EQ(whole, length) << "cut";
    for (size_t i = con_shown_size(n); i < buffer.size(); ++i) ASSERT_EQ('#', buffer[i]);
  }
}

std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Texts, UsageLayout) {
  auto lines = lines_of(kUsageText);
  ASSERT_EQ(11u, lines.size());
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ('-', lines[i][15]) << lines[i];
    EXPECT_EQ('(', lines[i][29]) << lines[i];
  }
}

TEST(Texts, InfoFitsTheScreen) {
  auto lines = lines_of(kInfoText);
  ASSERT_EQ(10u, lines.size());
  for (const auto& line : lines) EXPECT_LE(line.size(), 76u) << line;
  EXPECT_EQ(std::string::npos, std::string(kInfoText).find('%'));
}

TEST(Texts, PromptsAndErasers) {
  EXPECT_EQ(31u + 1, std::string(kQuitPrompt).size());
  EXPECT_EQ(std::string(33, ' ') + "\r", kQuitEraser);
  EXPECT_EQ(35u + 1, std::string(kPagePrompt).size());
  EXPECT_EQ(std::string(35, ' ') + "\r", kPageEraser);
  EXPECT_EQ("\r" + std::string(14, ' ') + "\r", kClearLineText);
}

}  // namespace
