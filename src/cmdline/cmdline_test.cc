#include "cmdline/cmdline.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ParseCase {
  std::vector<std::string> args;  // after the program name
  int result;
  int first_word = 0;      // checked when result is 0
  const char* flags = "";  // letters of the flags set: c f l m
  const char* product = "";
};

// An argument as names show it: a long one by its start and its length, so
// that names stay readable.
std::string shown_argument(const std::string& argument) {
  if (argument.size() <= 16) return argument;
  return argument.substr(0, 8) + "..(" + std::to_string(argument.size()) + ")";
}

// The case as test names and failures show it: its arguments.
void PrintTo(const ParseCase& c, std::ostream* out) {
  std::vector<std::string> shown;
  for (const std::string& argument : c.args) shown.push_back(shown_argument(argument));
  *out << ::testing::PrintToString(shown);
}

class ParseOptionsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsTest, SettingsAndFirstWord) {
  const ParseCase& c = GetParam();
  memset(&g_settings, 0, sizeof g_settings);
  std::vector<std::string> storage = {"nomyx"};
  storage.insert(storage.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(&s[0]);
  int first_word = -1;
  ASSERT_EQ(c.result, parse_options(static_cast<int>(argv.size()), argv.data(), &first_word));
  if (c.result != 0) return;
  EXPECT_EQ(c.first_word, first_word);
  std::string flags;
  if (g_settings.complete_match) flags += 'c';
  if (g_settings.file_column_mode) flags += 'f';
  if (g_settings.product_listing) flags += 'l';
  if (g_settings.paging_mode) flags += 'm';
  EXPECT_EQ(c.flags, flags);
  EXPECT_STREQ(c.product, g_settings.product_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseOptionsTest,
    ::testing::Values(
        ParseCase{{"-c", "alpha"}, 0, 2, "c", ""}, ParseCase{{"alpha", "-c"}, 0, 1, "", ""},
        ParseCase{{"-C", "/M", "alpha"}, 0, 3, "cm", ""},
        ParseCase{{"/f", "-L", "/c", "-c"}, 0, 5, "cfl", ""},
        ParseCase{{"-p", "alpha"}, 0, 3, "", "alpha"},
        ParseCase{{"-p", "alpha", "-p", "beta", "gamma"}, 0, 5, "", "beta"},
        ParseCase{{"-p", "", "x"}, 0, 3, "", ""}, ParseCase{{"", "-c"}, 0, 1, "", ""},
        ParseCase{{"-c"}, 0, 2, "c", ""}, ParseCase{{"-x", "alpha"}, 1},
        ParseCase{{"-cm", "alpha"}, 1}, ParseCase{{"-"}, 1}, ParseCase{{"/"}, 1},
        ParseCase{{"--", "alpha"}, 1}, ParseCase{{"-c", "-h"}, 1}, ParseCase{{"-w", "-x"}, 1},
        ParseCase{{"-p"}, 1}, ParseCase{{"-p", "-c", "alpha"}, 1}, ParseCase{{"-p", "/x"}, 1},
        ParseCase{{"-c", "-i", "alpha"}, 1}, ParseCase{{"-p", std::string(112, 'a'), "x"}, 1}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
      // The case's number, then its arguments with every other character as "_".
      std::string name = std::to_string(info.index);
      for (const std::string& argument : info.param.args) {
        name += '_';
        for (unsigned char c : shown_argument(argument))
          name += std::isalnum(c) ? static_cast<char>(c) : '_';
      }
      return name;
    });

TEST(ParseOptions, LongestProductNameIsKept) {
  memset(&g_settings, 0, sizeof g_settings);
  std::string name(111, 'a');
  char* argv[] = {const_cast<char*>("nomyx"), const_cast<char*>("-p"), &name[0]};
  int first_word;
  ASSERT_EQ(0, parse_options(3, argv, &first_word));
  EXPECT_EQ(name, g_settings.product_argument);
}

struct SplitCase {
  const char* line;
  std::vector<std::string> pieces;  // after argument 0
};

// The case as test names and failures show it: its line, escaped.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.line));
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, TrimThenSplit) {
  char line[kCommandLineMax + 1];
  strcpy(line, GetParam().line);
  trim_command_line(line);
  ASSERT_EQ(1, split_command_line(line, "prog"));
  std::vector<std::string> pieces(g_interactive_argv + 1, g_interactive_argv + g_interactive_argc);
  EXPECT_STREQ("prog", g_interactive_argv[0]);
  EXPECT_EQ(GetParam().pieces, pieces);
  free_interactive_arguments();
  EXPECT_EQ(nullptr, g_interactive_argv);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitTest,
                         ::testing::Values(SplitCase{"-c alpha", {"-c", "alpha"}},
                                           SplitCase{"-c  alpha", {"-c", "", "alpha"}},
                                           SplitCase{"   -c alpha  \t ", {"-c", "alpha"}},
                                           SplitCase{"\t-c alpha", {"", "-c", "alpha"}},
                                           SplitCase{" \t-c", {"", "-c"}},
                                           SplitCase{"a\tb", {"a", "b"}},
                                           SplitCase{"say \"a b\"", {"say", "\"a", "b\""}},
                                           SplitCase{"", {""}}, SplitCase{" \t \t", {""}}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           // The case's number, then its text with every other character as "_".
                           std::string name = std::to_string(info.index) + "_";
                           for (unsigned char c : std::string(info.param.line))
                             name += std::isalnum(c) ? static_cast<char>(c) : '_';
                           return name;
                         });

}  // namespace
