#include "console/console.h"

#include <gtest/gtest.h>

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
