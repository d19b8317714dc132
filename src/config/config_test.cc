#include "config/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/nomyx-config-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    reset(false);
  }
  void TearDown() override {
    reset(false);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(0, system(command.c_str()));
  }

  void reset(bool file_column_mode) {
    free_record(g_product_table.titles);
    memset(&g_product_table, 0, sizeof g_product_table);
    memset(&g_settings, 0, sizeof g_settings);
    g_settings.file_column_mode = file_column_mode;
    g_column_count = 0;
  }

  // Writes the configuration file and loads it.
  int load(const std::string& content, bool file_column_mode = false) {
    reset(file_column_mode);
    std::string path = dir_ + "/nomyx.cfg";
    std::ofstream(path, std::ios::binary) << content;
    char buffer[260];
    strcpy(buffer, path.c_str());
    return load_configuration(buffer);
  }

  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (int i = 0; i < g_column_count; ++i) out.push_back(g_product_table.titles[i]);
    return out;
  }

  std::string dir_;
};

const char kGreek[] =
    "Version: sample\n|Alpha|Beta|Gamma|Delta|Epsilon|Zeta|Eta|Theta|Iota|Kappa|Lambda|\n";

TEST_F(ConfigTest, Failures) {
  struct {
    const char* content;
    int result;
  } cases[] = {
      {"", kConfigNoVersion},
      {"version: x\n|A|\n", kConfigNoVersion},
      {"Version:x\n|A|\n", kConfigNoVersion},
      {"\n|A|\n", kConfigNoVersion},
      {"Version: x\n", kConfigCorrupt},
      {"Version: x", kConfigCorrupt},
      {"Version: x\r\n", kConfigCorrupt},
      {"Version: x\n\n", kConfigCorrupt},
      {"Version: x\n|\n", kConfigCorrupt},
      {"Version: x\nAlpha\n", kConfigCorrupt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, load(c.content)) << c.content;

  EXPECT_EQ(kConfigCorrupt, load("Version: x\nAlpha\n", true));
  EXPECT_EQ(kConfigLoaded, load("Version: x\n|\n", true));  // the File column alone
}

TEST_F(ConfigTest, MissingOrNotARegularFile) {
  reset(false);
  char path[260];
  snprintf(path, sizeof path, "%s/nomyx.cfg", dir_.c_str());
  EXPECT_EQ(kConfigCannotOpen, load_configuration(path));
  mkdir(path, 0700);
  EXPECT_EQ(kConfigCannotOpen, load_configuration(path));
}

TEST_F(ConfigTest, TitlesArePaddedToTheLongest) {
  ASSERT_EQ(kConfigLoaded, load(kGreek));
  EXPECT_STREQ("sample", g_product_table.version_text);
  ASSERT_EQ(11, g_column_count);
  EXPECT_EQ("Alpha  ", titles()[0]);
  EXPECT_EQ("Epsilon", titles()[4]);
  EXPECT_EQ("Lambda ", titles()[10]);

  ASSERT_EQ(kConfigLoaded, load("Version: v\n|AB|CDE|\n"));
  EXPECT_EQ((std::vector<std::string>{"AB ", "CDE"}), titles());
  ASSERT_EQ(kConfigLoaded, load("Version: v\n|AB|CDE|\n", true));
  EXPECT_EQ((std::vector<std::string>{"File", "AB  ", "CDE "}), titles());
}

TEST_F(ConfigTest, LineEndsAndLimits) {
  ASSERT_EQ(kConfigLoaded, load("Version: 1.0\r\n|A|B|\r\n|ignored|third|line|\r\n"));
  EXPECT_STREQ("1.0", g_product_table.version_text);
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), titles());

  ASSERT_EQ(kConfigLoaded, load("Version: \n|A|\n"));
  EXPECT_STREQ("", g_product_table.version_text);

  ASSERT_EQ(kConfigLoaded, load("Version: " + std::string(150, 'v') + "\n|A|\n"));
  EXPECT_EQ(std::string(kVersionTextMax, 'v'), g_product_table.version_text);

  // A version line longer than the line buffer does not spill into the
  // product line.
  ASSERT_EQ(kConfigLoaded, load("Version: " + std::string(700, 'v') + "\n|A|B|\n"));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), titles());

  // Only the first 499 characters of the product line count: the bars after
  // them add no columns.
  ASSERT_EQ(kConfigLoaded, load("Version: v\n|A|B|" + std::string(600, 'x') + "|C|\n"));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), titles());
}

// A NUL ends the text of its line, not the line: the next line is still the
// next line, and a third line stays unread.
TEST_F(ConfigTest, NulEndsTheTextButNotTheLine) {
  using namespace std::string_literals;
  ASSERT_EQ(kConfigLoaded, load("Version: a\0b\n|A|B|\n"s));
  EXPECT_STREQ("a", g_product_table.version_text);
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), titles());

  ASSERT_EQ(kConfigLoaded, load("Version: v\r\n|A|B|\0C|D|\r\n|E|F|G|H|\n"s));
  EXPECT_STREQ("v", g_product_table.version_text);
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), titles());

  EXPECT_EQ(kConfigCorrupt, load("Version: v\0\n"s));
  EXPECT_EQ(kConfigNoVersion, load("\0Version: v\n|A|\n"s));
}

TEST_F(ConfigTest, FindProduct) {
  struct {
    const char* argument;
    int normal;
    int file_column;
  } cases[] = {
      {"eps", 4, 5},        {"a", -2, -2},    {"omega", -1, -1}, {"KAPPA", 9, 10},
      {"kappa", 9, 10},     {"file", -1, -1}, {"theta", 7, 8},   {"lambda ", 10, 11},
      {"lambda  ", -1, -1}, {"ta ", -2, -2},
  };
  for (bool files : {false, true}) {
    ASSERT_EQ(kConfigLoaded, load(kGreek, files));
    for (const auto& c : cases)
      EXPECT_EQ(files ? c.file_column : c.normal, find_product(c.argument))
          << c.argument << (files ? " (file-column mode)" : "");
  }
  ASSERT_EQ(kConfigLoaded, load("Version: v\n|Alpha|Alphabet|\n"));
  EXPECT_EQ(-2, find_product("alpha"));
  EXPECT_EQ(0, find_product("alpha "));
}

}  // namespace
