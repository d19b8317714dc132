// The command line of nomyx-query.
#include "query/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok;
  QueryOptions options;
  std::string error;
};

Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "nomyx-query");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  Parsed parsed;
  parsed.ok = parse_query_options(static_cast<int>(argv.size()), argv.data(), &parsed.options,
                                  &parsed.error);
  return parsed;
}

TEST(QueryOptions, SpellingsOfTheOptions) {
  Parsed p = parse({"-cfj", "-psophos", "--top=7", "--data", "/d", "zbot", "--", "-x"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.options.complete);
  EXPECT_TRUE(p.options.file_column);
  EXPECT_EQ(kFormatJson, p.options.format);
  EXPECT_EQ("sophos", p.options.product);
  EXPECT_EQ(7, p.options.top);
  EXPECT_EQ("/d", p.options.data);
  EXPECT_EQ(std::vector<std::string>({"zbot", "-x"}), p.options.fragments);

  p = parse({"--prod", "avast", "--sum", "-n", "0", "--from=-", "-", "^w32"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ("avast", p.options.product);
  EXPECT_EQ(kModeSummary, p.options.mode);
  EXPECT_EQ(0, p.options.top);
  EXPECT_EQ("-", p.options.from);
  EXPECT_EQ(std::vector<std::string>({"-", "^w32"}), p.options.fragments);

  p = parse({"-p", "-x", "--count", "--csv"});  // a value may begin with a dash
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ("-x", p.options.product);
  EXPECT_EQ(kModeCount, p.options.mode);
  EXPECT_EQ(kFormatCsv, p.options.format);
}

TEST(QueryOptions, WrongCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"--nothing"}, "unknown option '--nothing'"},
      {{"--co"}, "ambiguous option '--co'"},
      {{"-p"}, "option '-p' needs a value"},
      {{"--product"}, "option '--product' needs a value"},
      {{"--json=yes"}, "option '--json' takes no value"},
      {{"--json", "--csv"}, "choose one of --json, --tsv and --csv"},
      {{"--summary", "--count"}, "choose one of --summary and --count"},
      {{"--top=-1"}, "--top wants a number from 0 up, not '-1'"},
      {{"--top=5x"}, "--top wants a number from 0 up, not '5x'"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.args[0];
    EXPECT_EQ(c.error, p.error);
  }
}

}  // namespace
