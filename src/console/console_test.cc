#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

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
      {"caf\xc3\xa9 \x80\x9b\xff ^[", true, "caf\xc3\xa9 \x80\x9b\xff ^["},  // only 0-31 and 127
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
