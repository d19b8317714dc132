// End-to-end tests: run the built binary without a terminal and compare its
// standard output, error stream and exit status exactly. The same cases run
// against the POSIX build and against the Win32 build under Wine; what differs
// (separator, path forms, system name) comes from support/run.h.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"

namespace nomyx_test {
namespace {

// The product's own texts, pinned here character for character.
const std::string kUsage =
    "Usage: NOMYX [options] string\n"
    "Valid options: -c            (Complete string match)\n"
    "               -h            (display this Help)\n"
    "               -i            (Interactive: prompt for command line)\n"
    "               -l            (List product information)\n"
    "               -m            (turn on paging mode [a la 'More'])\n"
    "               -p <product>  (names reported by <Product> [one word only!])\n"
    "               -w            (general and update info)\n"
    "Nomyx is free of charge: use it and pass it on as you like, but only\n"
    "unchanged and complete. It may not be sold, neither alone nor as part\n"
    "of any other product.\n";

const std::string kInfo =
    "The primary distribution site for Nomyx is https://nomyx.example.org/\n"
    "Updates, which should come about monthly, and detailed instructions for\n"
    "installing them are to be found there.\n"
    "For further information or help, write to the maintainer at\n"
    "nomyx@example.org. Bug reports and suggestions are welcome at the same\n"
    "address. For automatic updates, subscribe to the mailing list at\n"
    "nomyx-updates@example.org: a message with the subject line help, without\n"
    "quotes, returns instructions.\n"
    "Note: this cross-reference is not meant to compare the scanners' detection\n"
    "rates, only their virus naming conventions.\n";

// Written last to the error stream by every run.
const std::string kClear = "\r              \r";
const std::string kPrompt = "Enter Nomyx command-line: ";
// The end-of-run wait of an interactive run: with no console it does not
// wait, but the prompt and its eraser still go to standard output.
const std::string kQuitWait = "-----Press any key to quit-----\r" + std::string(33, ' ') + "\r";

const std::string kDirectoryTooLong =
    "Nomyx error: Configuration directory is too long for a path of 259 characters.\n";

// What a failed run writes to the error stream.
std::string failure(const std::string& message) {
  return banner() + message + kClear;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

void expect_run(const Outcome& got, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
  EXPECT_EQ(got.status, status);
}

// The product listing of a configuration found through NOMYX.
std::string listing(const std::string& config_path, const std::string& version,
                    const std::string& rows) {
  return "Configuration file: '" + config_path + "' [found by environment variable]\n" +
         "Data/Config file version: " + version + "\n" + rows;
}

const std::string kFooRows = "(1)  : Alpha\n(2)  : Beta \n(3)  : Gamma\n";

// The foo fixture's directory as NOMYX gives it.
std::string foo_dir() {
  return native_path(fixture("foo"));
}
std::string foo_listing() {
  return listing(config_shown(foo_dir()), "foo sample", kFooRows);
}

// The two records of the foo fixture, in file order.
const std::string kBarRecord = "\nAlpha : Bar.1\nBeta  : Bar-2.B\nGamma : Small Bar\n";
const std::string kFooRecord = "\nAlpha : Foo.1234\nBeta  : Foo-1234.B\nGamma : Big Foo\n";

enum Found { kNone, kFooOnly, kBoth };

// A complete scan of the two-line foo data: the progress line at line 1, the
// clear-line text before each record, the summary line.
std::string foo_scan_err(Found found) {
  switch (found) {
    case kNone:
      return "[0 1]\r[0 2]\n" + kClear;
    case kFooOnly:
      return "[0 1]\r" + kClear + "[1 2]\n" + kClear;
    case kBoth:
      return "[0 1]\r" + kClear + kClear + "[2 2]\n" + kClear;
  }
  return "";
}
std::string foo_scan_out(Found found) {
  return found == kNone ? "" : found == kFooOnly ? kFooRecord : kBarRecord + kFooRecord;
}
int status_for(Found found) {
  return found == kNone ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Front end

TEST(E2eFrontEnd, BannerNamesProgramVersionAndBuildTime) {
  std::vector<std::string> lines = lines_of(banner());
  ASSERT_EQ(lines.size(), 4u) << banner();
  EXPECT_EQ(lines[0], "Nomyx -- the virus name cross-referencing system");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("Version 3\\.25 \\{" + system_name() +
                                                    "\\} \\[compiled "
                                                    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
                                                    "Nov|Dec) [ 1-3][0-9] [0-9]{4} "
                                                    "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\]")))
      << lines[1];
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "");
}

// The texts compared below are the program's, so their layout is the
// program's layout.
TEST(E2eFrontEnd, UsageAndInfoTextsKeepTheirLayout) {
  std::vector<std::string> usage = lines_of(kUsage);
  ASSERT_EQ(usage.size(), 11u);
  for (size_t i = 1; i <= 7; ++i) {
    SCOPED_TRACE(usage[i]);
    EXPECT_EQ(usage[i].substr(0, 16), (i == 1 ? "Valid options: " : std::string(15, ' ')) + "-");
    EXPECT_EQ(usage[i].find('('), 29u);
  }
  EXPECT_EQ(kUsage.find("-f"), std::string::npos);

  std::vector<std::string> info = lines_of(kInfo);
  EXPECT_EQ(info.size(), 10u);
  for (const std::string& line : info) EXPECT_LE(line.size(), 76u) << line;
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

TEST(E2eFrontEnd, OptionErrorsReportOneMessageAndStatusOne) {
  const std::string p111(111, 'p');
  const std::string p112(112, 'p');
  const OptionCase cases[] = {
      {"no arguments", {}, kUsage},
      {"-h", {"-h"}, kUsage},
      {"-H", {"-H", "alpha"}, kUsage},
      {"/h", {"/h"}, kUsage},
      {"/H", {"/H"}, kUsage},
      {"help after another option", {"-c", "-h"}, kUsage},
      {"help acts before a bad option", {"-h", "-x"}, kUsage},
      {"-w", {"-w"}, kInfo},
      {"/W", {"/W"}, kInfo},
      {"info acts before a bad option", {"-w", "-x"}, kInfo},
      {"unknown option", {"-x", "alpha"}, kUsage},
      {"two letters", {"-cm", "alpha"}, kUsage},
      {"lone dash", {"-", "alpha"}, kUsage},
      {"lone slash", {"/", "alpha"}, kUsage},
      {"double dash", {"--", "alpha"}, kUsage},
      {"-ix is no interactive spelling", {"-ix"}, kUsage},
      {"-i as the second argument", {"-c", "-i", "alpha"}, kUsage},
      {"-p without value", {"-p"}, kUsage},
      {"-p without value after an option", {"-c", "-p"}, kUsage},
      {"-p value that looks like an option",
       {"-p", "-c", "alpha"},
       "Nomyx error: Cannot identify product '-c', please respecify.\n"},
      {"-p value with a slash",
       {"-p", "/x", "alpha"},
       "Nomyx error: Cannot identify product '/x', please respecify.\n"},
      {"-p value of 111 characters",
       {"-p", p111, "alpha"},
       "Nomyx error: Cannot identify product '" + p111 + "', please respecify.\n"},
      {"-p value of 112 characters",
       {"-p", p112, "alpha"},
       "Nomyx error: Product name is longer than 111 characters, please respecify.\n"},
      {"percent in the product written unchanged",
       {"-p", "50%", "x"},
       "Nomyx error: Cannot identify product '50%', please respecify.\n"},
      {"format directives in the product written unchanged",
       {"-p", "%s%n%d", "x"},
       "Nomyx error: Cannot identify product '%s%n%d', please respecify.\n"},
      {"ambiguous product", {"-p", "a", "foo"}, "Nomyx error: 'a' is an ambiguous product name.\n"},
      {"no search word", {"-c"}, kUsage},
      {"no search word after a product", {"-p", "beta"}, kUsage},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_nomyx({c.args, foo_dir()}), "", failure(c.message), 1);
  }
}

struct InteractiveCase {
  const char* name;
  std::vector<std::string> args;
  std::string typed;
  std::string out;  // after the prompt and before the end-of-run wait
  std::string err;
  int status;
};

TEST(E2eFrontEnd, InteractiveEntryRunsTheTypedLine) {
  const std::string found_err = foo_scan_err(kFooOnly);
  const std::string none_err = foo_scan_err(kNone);
  const std::string both_err = foo_scan_err(kBoth);
  const std::string both_out = kBarRecord + kFooRecord;
  const std::string listed_err = banner() + kClear;
  const std::string x1000(1000, 'x');
  const InteractiveCase cases[] = {
      {"-i", {"-i"}, "-l\n", foo_listing(), listed_err, 0},
      {"-I, line without line feed", {"-I"}, "-l", foo_listing(), listed_err, 0},
      {"/i, line ending in CR LF", {"/i"}, "-l\r\n", foo_listing(), listed_err, 0},
      {"/I", {"/I"}, "-l\n", foo_listing(), listed_err, 0},
      {"further arguments are ignored",
       {"-i", "-w", "alpha"},
       "-l\n",
       foo_listing(),
       listed_err,
       0},
      {"only the first line is read", {"-i"}, "-l\n-w\n", foo_listing(), listed_err, 0},
      {"search words", {"-i"}, "big foo\n", kFooRecord, found_err, 1},
      {"tab separates like a blank", {"-i"}, "big\tfoo\n", kFooRecord, found_err, 1},
      {"blanks around the line are trimmed", {"-i"}, "   big foo \t \n", kFooRecord, found_err, 1},
      {"two blanks give an empty word", {"-i"}, "big  foo\n", "", none_err, 0},
      {"option on the typed line", {"-i"}, "-c foo.1234\n", kFooRecord, found_err, 1},
      {"leading tab stays and makes an empty first word",
       {"-i"},
       "\t-c foo.1234\n",
       "",
       none_err,
       0},
      {"empty input searches for the empty text", {"-i"}, "", both_out, both_err, 1},
      {"blanks and tabs only", {"-i"}, " \t \n", both_out, both_err, 1},
      {"-i on the typed line", {"-i"}, "-i big\n", "", failure(kUsage), 1},
      {"help on the typed line", {"-i"}, "-h\n", "", failure(kUsage), 1},
      {"product error on the typed line",
       {"-i"},
       "-p omega foo\n",
       "",
       failure("Nomyx error: Cannot identify product 'omega', please respecify.\n"),
       1},
      {"line of 1003 characters", {"-i"}, "-l " + x1000 + "\n", foo_listing(), listed_err, 0},
      {"line of 1003 characters and CR LF",
       {"-i"},
       "-l " + x1000 + "\r\n",
       foo_listing(),
       listed_err,
       0},
      {"line of 1004 characters",
       {"-i"},
       "-l " + x1000 + "x\n",
       "",
       failure("Nomyx error: Command line is longer than 1003 characters.\n"),
       1},
  };
  for (const InteractiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_nomyx({c.args, foo_dir(), c.typed}), kPrompt + c.out + kQuitWait, c.err,
               c.status);
  }
}

// ---------------------------------------------------------------------------
// Configuration directory and file name

struct DirectoryCase {
  const char* name;
  std::string nomyx;
  std::string cwd;
  std::string shown_path;
  std::string version;
};

TEST(E2eConfigDirectory, ComesFromNomyxAndTheFileNameIgnoresCase) {
  const std::string fixtures = fixture("");
  const std::string sep(1, separator());
  const std::string lower_case = native_path(fixture("lower_case"));
  const std::string mixed_case = native_path(fixture("mixed_case"));
  const DirectoryCase cases[] = {
      {"directory", foo_dir(), "", config_shown(foo_dir()), "foo sample"},
      {"trailing separator is dropped", foo_dir() + sep, "", config_shown(foo_dir()), "foo sample"},
      {"only one trailing separator is dropped", foo_dir() + sep + sep, "",
       config_shown(foo_dir() + sep), "foo sample"},
      {"a lone separator means the working directory", sep, fixture("foo"), config_shown("."),
       "foo sample"},
      {"empty means the working directory", "", fixture("foo"), config_shown("."), "foo sample"},
      {"relative directory", "foo", fixtures, config_shown("foo"), "foo sample"},
      {"lower-case file name", lower_case, "", config_shown(lower_case, "nomyx.cfg"),
       "lower case names"},
      {"mixed-case file name", mixed_case, "", config_shown(mixed_case, "Nomyx.Cfg"),
       "mixed case names"},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_nomyx({{"-l"}, c.nomyx, {}, c.cwd}), listing(c.shown_path, c.version, kFooRows),
               banner() + kClear, 0);
  }
}

TEST(E2eConfigDirectory, DataFileNameIgnoresCaseToo) {
  for (const char* name : {"lower_case", "mixed_case"}) {
    SCOPED_TRACE(name);
    expect_run(run_nomyx({{"big"}, native_path(fixture(name))}), kFooRecord,
               "[0 1]\r" + kClear + "[1 1]\n" + kClear, 1);
  }
}

TEST(E2eConfigDirectory, MissingConfigurationShowsTheBuiltPath) {
  const std::string missing = native_path(fixture("ConfigMissing"));
  const std::string sep(1, separator());
  const std::string no_such = sep + "no" + sep + "Such" + sep + "DIR";
  const std::string percent = sep + "no" + sep + "%s%n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string nomyx;
    std::string shown_path;
  } cases[] = {
      {"listing", {"-l"}, missing, config_shown(missing, "nomyx.cfg")},
      {"search", {"foo"}, missing, config_shown(missing, "nomyx.cfg")},
      {"directory that does not exist", {"-l"}, no_such + sep, config_shown(no_such, "nomyx.cfg")},
      {"percent in the path written unchanged",
       {"-l"},
       percent,
       config_shown(percent, "nomyx.cfg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_nomyx({c.args, c.nomyx}), "",
               failure("Nomyx error: Couldn't open configuration file '" + c.shown_path + "'.\n"),
               1);
  }
}

TEST(E2eConfigDirectory, PathsOfMoreThan259CharactersAreRefused) {
  // A directory of 249 characters makes paths of exactly 259.
  const std::string sep(1, separator());
  const std::string d249 = sep + std::string(248, 'd');
  const std::string d250 = d249 + "d";
  const std::string open_249 =
      "Nomyx error: Couldn't open configuration file '" + config_shown(d249, "nomyx.cfg") + "'.\n";
  const struct {
    const char* name;
    std::string nomyx;
    std::string message;
  } cases[] = {
      {"249", d249, open_249},
      {"250 with the trailing separator dropped", d249 + sep, open_249},
      {"250", d250, kDirectoryTooLong},
      {"far too long", std::string(5000, 'd'), kDirectoryTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_nomyx({{"-l"}, c.nomyx}), "", failure(c.message), 1);
  }
}

// A directory whose length, as NOMYX gives it, is exactly length.
std::string directory_of_length(const TempDir& temp, size_t length) {
  std::string dir = temp.path() + "/";
  size_t native_extra = native_path(dir).size() - dir.size();
  if (dir.size() + native_extra >= 200) throw std::runtime_error("temporary directory too long");
  dir += std::string(length - native_extra - dir.size(), 'd');
  if (!std::filesystem::create_directory(dir)) throw std::runtime_error("cannot create " + dir);
  return dir;
}

TEST(E2eConfigDirectory, ConfigurationAtTheLongestPathIsRead) {
  TempDir temp;
  std::string dir = directory_of_length(temp, 249);
  std::filesystem::copy_file(fixture("foo") + "/NOMYX.CFG", dir + "/NOMYX.CFG");
  expect_run(run_nomyx({{"-l"}, native_path(dir)}),
             listing(config_shown(native_path(dir)), "foo sample", kFooRows), banner() + kClear, 0);
  std::filesystem::rename(dir, dir + "d");
  expect_run(run_nomyx({{"-l"}, native_path(dir + "d")}), "", failure(kDirectoryTooLong), 1);
}

// Without NOMYX the program's own directory must leave room for the file
// names too. On Win32 its own path holds at most 255 characters, so with
// "\\nomyx.exe" its directory holds at most 245.
TEST(E2eConfigDirectory, ProgramDirectoryTooLongIsRefused) {
  const std::string name = std::filesystem::path(binary_path()).filename().string();
  const size_t longest = testing_win32() ? 255 - 1 - name.size() : 249;
  TempDir temp;
  std::string dir = directory_of_length(temp, longest);
  std::filesystem::copy_file(binary_path(), dir + "/" + name);
  Invocation longest_run({"-l"});
  longest_run.program = dir + "/" + name;
  expect_run(run_nomyx(longest_run), "",
             failure("Nomyx error: Couldn't open configuration file '" +
                     config_shown(native_path(dir), "nomyx.cfg") + "'.\n"),
             1);

  std::filesystem::rename(dir, dir + "d");
  Invocation one_more({"-l"});
  one_more.program = dir + "d/" + name;
  expect_run(run_nomyx(one_more), "", failure(kDirectoryTooLong), 1);
}

TEST(E2eConfigDirectory, WithoutNomyxTheProgramDirectoryHoldsTheSampleData) {
  const std::string rows =
      "(1)  : Avast     \n(2)  : AVG       \n(3)  : Avira     \n(4)  : ClamAV    \n"
      "(5)  : DrWeb     \n(6)  : Fortinet  \n(7)  : GData     \n(8)  : Ikarus    \n"
      "(9)  : McAfee    \n(10) : Panda     \n(11) : Sophos    \n(12) : Symantec  \n"
      "(13) : TrendMicro\n";
  expect_run(run_nomyx({{"-l"}}),
             "Configuration file: '" + config_shown(native_path(binary_directory())) +
                 "' [found in .EXE directory]\n"
                 "Data/Config file version: avclass500 sample 2016-07-08\n" +
                 rows,
             banner() + kClear, 0);

  Outcome sality = run_nomyx({{"sality"}});
  EXPECT_EQ(sality.status, 1);
  std::vector<std::string> out = lines_of(sality.out);
  EXPECT_EQ(out.size(), 5u * 14u);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], "");
  EXPECT_EQ(out[1], "Avast      : Win32:Sality");
  EXPECT_EQ(out[2], "AVG        : Dropper.Generic2.ADZT");
  const std::string summary = "[5 300]\n" + kClear;
  ASSERT_GE(sality.err.size(), summary.size());
  EXPECT_EQ(sality.err.substr(sality.err.size() - summary.size()), summary);
  EXPECT_EQ(sality.err.rfind("[0 1]\r", 0), 0u) << sality.err;
}

// ---------------------------------------------------------------------------
// Configuration file and product listing

struct ListingCase {
  const char* name;
  std::string dir;
  std::vector<std::string> args;
  std::string version;
  std::string rows;
};

TEST(E2eListing, RowsArePaddedAndNumberedInBothModes) {
  const std::string greek_rows =
      "(1)  : Alpha  \n(2)  : Beta   \n(3)  : Gamma  \n(4)  : Delta  \n(5)  : Epsilon\n"
      "(6)  : Zeta   \n(7)  : Eta    \n(8)  : Theta  \n(9)  : Iota   \n(10) : Kappa  \n"
      "(11) : Lambda \n";
  const ListingCase cases[] = {
      {"eleven products", native_path(fixture("greek")), {"-l"}, "sample", greek_rows},
      {"eleven products, file-column mode",
       native_path(fixture("greek")),
       {"-f", "-l"},
       "sample",
       greek_rows},
      {"File sets no width in normal mode",
       native_path(fixture("ab_cde")),
       {"/L"},
       "ab-cde",
       "(1)  : AB \n(2)  : CDE\n"},
      {"File sets the width in file-column mode",
       native_path(fixture("ab_cde")),
       {"-l", "-F"},
       "ab-cde",
       "(1)  : AB  \n(2)  : CDE \n"},
      {"search words and an unknown product are ignored",
       foo_dir(),
       {"-l", "-p", "omega", "foo", "bar"},
       "foo sample",
       kFooRows},
      {"no data file needed", native_path(fixture("no_data")), {"-l"}, "no data", kFooRows},
      {"no data file needed in file-column mode",
       native_path(fixture("no_data")),
       {"-f", "-l"},
       "no data",
       kFooRows},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_nomyx({c.args, c.dir}), listing(config_shown(c.dir), c.version, c.rows),
               banner() + kClear, 0);
  }
}

struct ConfigFileCase {
  const char* name;
  std::string content;
  std::vector<std::string> args;
  std::string version;  // with rows: the listing expected
  std::string rows;
  std::string failure;  // else: the message, with %s for the path
};

std::string with_path(const std::string& format, const std::string& path) {
  std::string text = format;
  text.replace(text.find("%s"), 2, path);
  return text;
}

TEST(E2eConfigFile, VersionLineAndProductLine) {
  const std::string no_version = "Nomyx error: Configuration file '%s' has no version id.\n";
  const std::string corrupt = "Nomyx error: Configuration file '%s' is corrupt.\n";
  const std::string v110 =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrst"
      "uvwxyzABCDEFGHIJ";
  const std::string ab_cde = "(1)  : AB \n(2)  : CDE\n";
  const ConfigFileCase cases[] = {
      {"empty file", "", {"-l"}, "", "", no_version},
      {"empty file, search", "", {"foo"}, "", "", no_version},
      {"small v", "version: 1\n|AB|CDE|\n", {"-l"}, "", "", no_version},
      {"no blank after the colon", "Version:1\n|AB|CDE|\n", {"-l"}, "", "", no_version},
      {"version line not first", "\nVersion: 1\n|AB|CDE|\n", {"-l"}, "", "", no_version},
      {"only the version line", "Version: 1\n", {"-l"}, "", "", corrupt},
      {"only the version line, no line feed", "Version: 1", {"-l"}, "", "", corrupt},
      {"only the version line, search", "Version: 1\n", {"foo"}, "", "", corrupt},
      {"product line of one bar", "Version: 1\n|\n", {"-l"}, "", "", corrupt},
      {"empty product line", "Version: 1\n\n", {"-l"}, "", "", corrupt},
      {"product line without bar", "Version: 1\nAB\n", {"-l"}, "", "", corrupt},
      {"product line without bar, file-column mode",
       "Version: 1\nAB\n",
       {"-f", "-l"},
       "",
       "",
       corrupt},
      {"CR LF line ends", "Version: 2\r\n|AB|CDE|\r\n", {"-l"}, "2", ab_cde, ""},
      {"empty version text", "Version: \n|AB|CDE|\n", {"-l"}, "", ab_cde, ""},
      {"version text cut at 102 characters",
       "Version: " + v110 + "\n|AB|CDE|\n",
       {"-l"},
       v110.substr(0, 102),
       ab_cde,
       ""},
      {"third line ignored", "Version: 3\n|AB|CDE|\n|X|Y|Z|W|\n", {"-l"}, "3", ab_cde, ""},
      {"product line without line feed", "Version: 4\n|AB|CDE|", {"-l"}, "4", ab_cde, ""},
      {"unclosed last title is no column", "Version: 5\n|AB|CDE\n", {"-l"}, "5", "(1)  : AB\n", ""},
      {"blanks belong to the titles",
       "Version: 6\n| AB |CDE|\n",
       {"-l"},
       "6",
       "(1)  :  AB \n(2)  : CDE \n",
       ""},
  };
  for (const ConfigFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    temp.write("NOMYX.CFG", c.content);
    const std::string dir = native_path(temp.path());
    const std::string path = config_shown(dir);
    Outcome got = run_nomyx({c.args, dir});
    if (c.failure.empty()) {
      expect_run(got, listing(path, c.version, c.rows), banner() + kClear, 0);
    } else {
      expect_run(got, "", failure(with_path(c.failure, path)), 1);
    }
  }
}

// Windows has no FIFOs: that case is for POSIX only.
TEST(E2eConfigFile, DirectoryOrFifoIsRefusedWithoutBlocking) {
  for (std::string kind : {"directory", "fifo"}) {
    if (kind == "fifo" && testing_win32()) continue;
    SCOPED_TRACE(kind);
    TempDir temp;
    std::string path = temp.path() + "/NOMYX.CFG";
    ASSERT_EQ(kind == "fifo" ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
    const std::string dir = native_path(temp.path());
    expect_run(
        run_nomyx({{"-l"}, dir}), "",
        failure("Nomyx error: Couldn't open configuration file '" + config_shown(dir) + "'.\n"), 1);
  }
}

// ---------------------------------------------------------------------------
// Search

struct SearchCase {
  std::vector<std::string> args;
  Found plain;        // without product filter
  Found beta_filter;  // with -p beta: the second column
};

TEST(E2eSearch, AnchorsCompleteMatchAndProductFilter) {
  const SearchCase cases[] = {
      {{"foo"}, kFooOnly, kFooOnly},
      {{"FoO"}, kFooOnly, kFooOnly},
      {{"^foo"}, kFooOnly, kFooOnly},
      {{"^big"}, kFooOnly, kNone},
      {{"!big"}, kFooOnly, kNone},
      {{"1234$"}, kFooOnly, kFooOnly},
      {{"^foo$"}, kNone, kNone},
      {{"^foo-1234.b$"}, kFooOnly, kFooOnly},
      {{"-c", "foo.1234"}, kFooOnly, kNone},
      {{"-c", "^foo.1234"}, kNone, kNone},
      {{"-C", "/M", "foo-1234.b"}, kFooOnly, kFooOnly},
      {{"big", "foo"}, kFooOnly, kNone},
      {{"alpha", "-c"}, kNone, kNone},
      {{"-m", "foo"}, kFooOnly, kFooOnly},
      {{"^"}, kBoth, kBoth},
      {{""}, kBoth, kBoth},
  };
  for (const SearchCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    for (bool filter : {false, true}) {
      SCOPED_TRACE(joined + (filter ? " with -p beta" : ""));
      std::vector<std::string> args = c.args;
      if (filter) args.insert(args.begin(), {"-p", "beta"});
      Found found = filter ? c.beta_filter : c.plain;
      expect_run(run_nomyx({args, foo_dir()}), foo_scan_out(found), foo_scan_err(found),
                 status_for(found));
    }
  }
}

TEST(E2eSearch, ProductFilterDetails) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    Found found;
  } cases[] = {
      {"product name ignores case", {"-p", "BeTa", "foo-1234"}, kFooOnly},
      {"the last -p counts", {"-p", "beta", "-p", "alpha", "foo.1234"}, kFooOnly},
      {"empty -p value means no filter", {"-p", "", "^big"}, kFooOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run_nomyx({c.args, foo_dir()}), foo_scan_out(c.found), foo_scan_err(c.found),
               status_for(c.found));
  }
}

TEST(E2eSearch, FileColumnMode) {
  const std::string foo_row =
      "\nFile  : foo.exe\nAlpha : Foo.1234\nBeta  : Foo-1234.B\nGamma : Big Foo\n";
  const struct {
    std::vector<std::string> args;
    bool found;
  } cases[] = {
      {{"-f", "foo"}, true},
      {{"-f", "-c", "foo.exe"}, true},
      {{"-f", "-p", "beta", "foo-1234"}, true},
      {{"-f", "-p", "alpha", "^big"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    expect_run(run_nomyx({c.args, foo_dir()}), c.found ? foo_row : "",
               foo_scan_err(c.found ? kFooOnly : kNone), c.found ? 1 : 0);
  }
}

TEST(E2eSearch, ProductIsResolvedBeforeTheDataFileIsOpened) {
  const std::string dir = native_path(fixture("no_data"));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-p", "a", "foo"}, "Nomyx error: 'a' is an ambiguous product name.\n"},
      {{"-p", "omega", "foo"}, "Nomyx error: Cannot identify product 'omega', please respecify.\n"},
      {{"-f", "-p", "file", "foo"},
       "Nomyx error: Cannot identify product 'file', please respecify.\n"},
      {{"-p", "beta", "foo"},
       "Nomyx error: Cannot open data file '" + data_shown(dir, "NOMYX.DAT") + "'.\n"},
      {{"-f", "foo"},
       "Nomyx error: Cannot open data file '" + data_shown(dir, "NOMYX.PRV") + "'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expect_run(run_nomyx({c.args, dir}), "", failure(c.message), 1);
  }
}

TEST(E2eSearch, SearchTextLimits) {
  const std::string too_long =
      "Nomyx error: Search text is longer than 259 characters (257 with -c).\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {"259", {std::string(259, 'x')}, false},
      {"260", {std::string(260, 'x')}, true},
      {"260 with the blank between words", {std::string(130, 'x'), std::string(129, 'y')}, true},
      {"259 with anchors", {"^" + std::string(257, 'x') + "$"}, false},
      {"257 with -c", {"-c", std::string(257, 'x')}, false},
      {"258 with -c", {"-c", std::string(258, 'x')}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      expect_run(run_nomyx({c.args, foo_dir()}), "", failure(too_long), 1);
    } else {
      expect_run(run_nomyx({c.args, foo_dir()}), "", foo_scan_err(kNone), 0);
    }
  }
}

// A directory with a configuration of the given product line and a data file
// of exactly the given bytes.
void write_data_dir(const TempDir& temp, const std::string& products, const std::string& data) {
  temp.write("NOMYX.CFG", "Version: t\n" + products + "\n");
  temp.write("NOMYX.DAT", data);
}

TEST(E2eDataFile, LineEnds) {
  // Every line with a bar passes "^"; the summary counts the lines delivered.
  const std::string a = "\nName : A\n";
  const std::string b = "\nName : B\n";
  const struct {
    const char* name;
    std::string data;
    std::string out;
    std::string err;
  } cases[] = {
      {"CR LF", "|A|\r\n|B|\r\n", a + b, "[0 1]\r" + kClear + kClear + "[2 2]\n"},
      {"LF", "|A|\n|B|\n", a + b, "[0 1]\r" + kClear + kClear + "[2 2]\n"},
      {"CR", "|A|\r|B|\r", a + b, "[0 1]\r" + kClear + kClear + "[2 2]\n"},
      {"no line end after the last line", "|A|\n|B|", a + b,
       "[0 1]\r" + kClear + kClear + "[2 2]\n"},
      {"LF LF", "|A|\n\n|B|\n", a + b, "[0 1]\r" + kClear + kClear + "[2 2]\n"},
      {"LF CR", "|A|\n\r|B|\n", a + b, "[0 1]\r" + kClear + kClear + "[2 3]\n"},
      {"CR CR", "|A|\r\r|B|\n", a + b, "[0 1]\r" + kClear + kClear + "[2 3]\n"},
      {"CR LF CR LF", "|A|\r\n\r\n|B|\r\n", a + b, "[0 1]\r" + kClear + kClear + "[2 3]\n"},
      {"3 LF", "|A|\n\n\n|B|", a + b, "[0 1]\r" + kClear + kClear + "[2 3]\n"},
      {"4 LF", "|A|\n\n\n\n|B|", a + b, "[0 1]\r" + kClear + kClear + "[2 3]\n"},
      {"5 LF", "|A|\n\n\n\n\n|B|", a + b, "[0 1]\r" + kClear + kClear + "[2 4]\n"},
      {"one line without line end", "|A|", a, "[0 1]\r" + kClear + "[1 1]\n"},
      {"only CR LF", "\r\n", "", "[0 1]\r[0 1]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    write_data_dir(temp, "|Name|", c.data);
    expect_run(run_nomyx({{"^"}, native_path(temp.path())}), c.out, c.err + kClear,
               c.out.empty() ? 0 : 1);
  }
}

TEST(E2eDataFile, LinesAreCutAt503Characters) {
  const std::string a250(250, 'a');
  const struct {
    const char* name;
    std::string line;
    bool found;
  } cases[] = {
      {"503 characters: the closing bar is read", "|" + a250 + "|" + std::string(250, 'b') + "|",
       true},
      {"504 characters: the closing bar is cut off", "|" + a250 + "|" + std::string(251, 'b') + "|",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    write_data_dir(temp, "|One|Two|", c.line + "\n|next|bbbbb|\n");
    // The end anchor finds the long line only with its closing bar, and the
    // short line after it in any case.
    Outcome got = run_nomyx({{"bbbbb$"}, native_path(temp.path())});
    EXPECT_EQ(got.err,
              "[0 1]\r" + (c.found ? kClear + kClear + "[2 2]\n" : kClear + "[1 2]\n") + kClear);
    EXPECT_EQ(got.status, 1);
  }

  // What is left of a long line, and the line after it.
  TempDir temp;
  write_data_dir(temp, "|One|Two|Three|",
                 "|" + std::string(200, 'a') + "|" + std::string(200, 'b') + "|" +
                     std::string(200, 'c') + "|\n|next|x|y|\n");
  expect_run(run_nomyx({{"^"}, native_path(temp.path())}),
             "\nOne   : " + std::string(200, 'a') + "\nTwo   : " + std::string(200, 'b') +
                 "\nThree : " + std::string(100, 'c') +
                 "\n"
                 "\nOne   : next\nTwo   : x\nThree : y\n",
             "[0 1]\r" + kClear + kClear + "[2 2]\n" + kClear, 1);
}

TEST(E2eDataFile, RecordsHaveTheProductLinesColumnCount) {
  TempDir temp;
  write_data_dir(temp, "|One|Two|Three|", "|a|\n|a|b|c|d|e|\nXa||c\n");
  expect_run(run_nomyx({{""}, native_path(temp.path())}),
             "\nOne   : a\nTwo   : \nThree : \n"
             "\nOne   : a\nTwo   : b\nThree : c\n"
             "\nOne   : a\nTwo   : \nThree : c\n",
             "[0 1]\r" + kClear + kClear + kClear + "[3 3]\n" + kClear, 1);
}

TEST(E2eDataFile, ColumnValuesKeepTheir256Characters) {
  TempDir temp;
  write_data_dir(temp, "|One|Two|", "|" + std::string(300, 'v') + "|w|\n");
  expect_run(run_nomyx({{"w"}, native_path(temp.path())}),
             "\nOne : " + std::string(256, 'v') + "\nTwo : w\n",
             "[0 1]\r" + kClear + "[1 1]\n" + kClear, 1);
}

TEST(E2eDataFile, ProgressLineEvery267Lines) {
  std::string data;
  for (int line = 1; line <= 600; ++line)
    data += line == 300 ? "|Needle|\n" : "|Hay " + std::to_string(line) + "|\n";
  TempDir temp;
  write_data_dir(temp, "|Name|", data);
  expect_run(run_nomyx({{"needle"}, native_path(temp.path())}), "\nName : Needle\n",
             "[0 1]\r[0 268]\r" + kClear + "[1 535]\r[1 600]\n" + kClear, 1);
  expect_run(run_nomyx({{"straw"}, native_path(temp.path())}), "",
             "[0 1]\r[0 268]\r[0 535]\r[0 600]\n" + kClear, 0);
}

TEST(E2eDataFile, UnusableDataFilesAreRefused) {
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"empty", "Nomyx error: Couldn't create mapping to '%s'.\n"},
      {"directory", "Nomyx error: Cannot open data file '%s'.\n"},
      {"fifo", "Nomyx error: Cannot open data file '%s'.\n"},
      {"4 GiB", "Nomyx error: '%s' is way too big!.\n"},
  };
  for (const auto& c : cases) {
    std::string kind = c.name;
    if (kind == "fifo" && testing_win32()) continue;  // Windows has no FIFOs
    SCOPED_TRACE(c.name);
    TempDir temp;
    temp.write("NOMYX.CFG", "Version: t\n|Alpha|Beta|Gamma|\n");
    std::string path = temp.path() + "/NOMYX.DAT";
    if (kind == "empty") {
      temp.write("NOMYX.DAT", "");
    } else if (kind == "directory") {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else if (kind == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      temp.write("NOMYX.DAT", "");
      ASSERT_EQ(truncate(path.c_str(), off_t{1} << 32), 0);  // sparse: takes no space
    }
    expect_run(run_nomyx({{"foo"}, native_path(temp.path())}), "",
               failure(with_path(c.message, data_shown(native_path(temp.path())))), 1);
  }
}

// The file shrinks while the program is blocked writing its records to a full
// pipe, long before the end of the data: the scan ends with a message, not a
// crash by SIGBUS.
TEST(E2eDataFile, FileShrinkingDuringTheScanEndsItWithAMessage) {
  if (testing_win32()) GTEST_SKIP() << "Win32 shares the open data file for reading only";
  TempDir dir;
  dir.write("NOMYX.CFG", "Version: v\n|Alpha|Beta|\n");
  std::string data;
  for (int i = 0; i < 200000; ++i) data += "|Foo." + std::to_string(i) + "|Bar|\n";
  std::string data_path = dir.write("NOMYX.DAT", data);

  HeldRun held({{"foo"}, dir.path()});
  ASSERT_TRUE(held.started_output());
  ASSERT_EQ(0, truncate(data_path.c_str(), 0));
  Outcome got = held.finish();
  EXPECT_EQ(1, got.status);
  EXPECT_LT(got.out.size(), data.size());
  std::string expected_end = banner() + "Nomyx error: Data file '" + data_path +
                             "' changed while it was being read.\n" + kClear;
  ASSERT_GE(got.err.size(), expected_end.size());
  EXPECT_EQ(expected_end, got.err.substr(got.err.size() - expected_end.size()));
}

// One run is held in the middle of its report while a second run on another
// data file starts: each reads its own file, whatever name the system gives to
// the mapping of it.
TEST(E2eDataFile, TwoRunsAtOnceEachReadTheirOwnFile) {
  TempDir first;
  std::string data;
  const int kLines = 100000;
  for (int i = 0; i < kLines; ++i) data += "|First " + std::to_string(i) + "|\n";
  write_data_dir(first, "|Name|", data);
  TempDir second;
  write_data_dir(second, "|Name|", "|Second|\n");

  HeldRun held({{"first"}, native_path(first.path())});
  ASSERT_TRUE(held.started_output());
  expect_run(run_nomyx({{"^"}, native_path(second.path())}), "\nName : Second\n",
             "[0 1]\r" + kClear + "[1 1]\n" + kClear, 1);

  Outcome got = held.finish();
  EXPECT_EQ(got.status, 1);
  const std::string last = "\nName : First " + std::to_string(kLines - 1) + "\n";
  EXPECT_EQ(got.out.rfind(last), got.out.size() - last.size());
  const std::string summary =
      "[" + std::to_string(kLines) + " " + std::to_string(kLines) + "]\n" + kClear;
  ASSERT_GE(got.err.size(), summary.size());
  EXPECT_EQ(got.err.substr(got.err.size() - summary.size()), summary);
}

// A plain model of a whole search without a terminal: the reader's lines, the
// line test, the split and the record report, with the progress and summary
// lines, written for clarity from the rules of the formats.
struct ModelSearch {
  std::vector<std::string> titles;  // padded, "File" first in file-column mode
  std::string pattern;              // folded, with the bars of the anchors
  int filter_column = -1;           // the -p column, whose value must hold text
  std::string text;                 // folded
};

std::string folded(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

Outcome model_run(const ModelSearch& search, const std::string& data) {
  Outcome result;
  int64_t lines = 0, matches = 0;
  for (size_t at = 0; at < data.size(); ++lines) {
    size_t end = data.find_first_of("\r\n", at);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(at, std::min<size_t>(end - at, 503));
    at = end < data.size() ? end + 1 : end;
    if (end < data.size() && at < data.size() && data[at] == '\n') ++at;
    if (lines % 267 == 0)
      result.err += "[" + std::to_string(matches) + " " + std::to_string(lines + 1) + "]\r";
    std::string text = line.substr(0, line.find('\0'));
    if (folded(text).find(search.pattern) == std::string::npos) continue;
    std::vector<std::string> values(search.titles.size());
    size_t column = 0;
    for (size_t i = 1; i < text.size() && column < values.size(); ++i) {
      if (text[i] == '|') {
        ++column;
      } else if (values[column].size() < 256) {
        values[column] += text[i];
      }
    }
    if (search.filter_column >= 0 &&
        folded(values[search.filter_column]).find(search.text) == std::string::npos)
      continue;
    ++matches;
    result.err += kClear;
    result.out += "\n";
    for (size_t i = 0; i < values.size(); ++i)
      result.out += search.titles[i] + " : " + values[i] + "\n";
  }
  result.err += "[" + std::to_string(matches) + " " + std::to_string(lines) + "]\n" + kClear;
  result.status = matches > 0 ? 1 : 0;
  return result;
}

// Data lines of every shape: few and many bars, empty and over-long values,
// lines over 503 characters, NUL and bytes 128 to 255, every kind of line end,
// the fragment in either case anywhere; more than one progress point.
std::string generated_data(unsigned seed, bool file_names) {
  unsigned state = seed;
  auto below = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  static const char* kEnds[] = {"\r\n", "\n", "\r", "\n\n", "\n\r", "\r\r", "\n\n\n"};
  std::string data;
  for (int line = 0; line < 1500; ++line) {
    data += below(10) ? "|" : "X";
    if (file_names) data += "file" + std::to_string(line) + ".exe|";
    for (unsigned columns = below(9); columns > 0; --columns) {
      unsigned length = below(8) == 0 ? 250 + below(60) : below(24);
      for (unsigned i = 0; i < length; ++i) {
        unsigned kind = below(200);
        data += kind == 0  ? '\0'
                : kind < 4 ? static_cast<char>(128 + below(128))
                           : "abXY .-1"[below(8)];
      }
      if (below(6) == 0) data += below(2) ? "Needle" : "nEEDLE.b";
      if (below(12)) data += '|';
    }
    data += below(8) ? "\r\n" : kEnds[below(7)];
  }
  return data;
}

TEST(E2eDataFile, GeneratedDataAsThePlainModelSays) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string pattern;
    int filter_column;
  } cases[] = {
      {"plain", {"needle"}, "NEEDLE", -1},
      {"start anchor", {"^needle"}, "|NEEDLE", -1},
      {"end anchor", {"NEEDLE$"}, "NEEDLE|", -1},
      {"complete match", {"-c", "needle"}, "|NEEDLE|", -1},
      {"product filter", {"-p", "beta", "needle"}, "NEEDLE", 1},
  };
  for (bool file_mode : {false, true}) {
    TempDir temp;
    // Titles of 7 characters in one mode, of 31 in the other.
    const std::vector<std::string> names = {
        "Alpha", "Beta", "Gamma", file_mode ? "Epsilon Anti-Virus Professional" : "Epsilon"};
    std::string product_line = "|";
    for (const std::string& name : names) product_line += name + "|";
    temp.write("NOMYX.CFG", "Version: t\n" + product_line + "\n");
    std::string data = generated_data(file_mode ? 99 : 7, file_mode);
    temp.write(file_mode ? "NOMYX.PRV" : "NOMYX.DAT", data);
    ModelSearch search;
    if (file_mode) search.titles.push_back("File");
    search.titles.insert(search.titles.end(), names.begin(), names.end());
    for (std::string& title : search.titles) title.resize(names.back().size(), ' ');
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (file_mode ? ", file-column mode" : ""));
      std::vector<std::string> args = c.args;
      if (file_mode) args.insert(args.begin(), "-f");
      search.pattern = c.pattern;
      search.filter_column = c.filter_column < 0 ? -1 : c.filter_column + (file_mode ? 1 : 0);
      search.text = "NEEDLE";
      Outcome expected = model_run(search, data);
      ASSERT_GT(expected.out.size(), 0u);
      Outcome got = run_nomyx({args, native_path(temp.path())});
      EXPECT_EQ(expected.out, got.out);
      EXPECT_EQ(expected.err, got.err);
      EXPECT_EQ(expected.status, got.status);
    }
  }
}

// ---------------------------------------------------------------------------
// Control bytes from the files or the arguments reach a redirected stream as
// they are (on a terminal they are shown as caret pairs; see pty_test.cc), and
// matching always sees the bytes themselves.

TEST(E2eControlBytes, RedirectedOutputKeepsTheBytes) {
  TempDir temp;
  temp.write("NOMYX.CFG", "Version: 1\x1b]0;pwned\x07\n|Alpha|Be\x1b[31mta|\n");
  temp.write("NOMYX.DAT", "|x\x1b[2Jy|evil\x1b]0;owned\x07\x7f|\n|plain|other|\n");
  const std::string dir = native_path(temp.path());
  const std::string config = config_shown(dir);
  const std::string evil_record =
      "\nAlpha     : x\x1b[2Jy\nBe\x1b[31mta : evil\x1b]0;owned\x07\x7f\n";
  const std::string found = "[0 1]\r" + kClear + "[1 2]\n" + kClear;
  expect_run(run_nomyx({{"evil"}, dir}), evil_record, found, 1);
  // Matching sees the escape sequence, folded like any other text.
  expect_run(run_nomyx({{"^x\x1b[2j"}, dir}), evil_record, found, 1);
  expect_run(run_nomyx({{"-l"}, dir}),
             listing(config, "1\x1b]0;pwned\x07", "(1)  : Alpha    \n(2)  : Be\x1b[31mta\n"),
             banner() + kClear, 0);
  expect_run(run_nomyx({{"-p", "\x1b[2J", "x"}, dir}), "",
             failure("Nomyx error: Cannot identify product '\x1b[2J', please respecify.\n"), 1);
}

// C1 controls and bidirectional formatting characters, too, reach a
// redirected stream as they are.
TEST(E2eControlBytes, RedirectedOutputKeepsC1AndBidirectionalControls) {
  TempDir temp;
  const std::string value =
      "a\x9b"
      "31m\xc2\x9b"
      "2J\xe2\x80\xae"
      "exe.txt";
  temp.write("NOMYX.CFG", "Version: 1\xc2\x9b\n|Alpha\xe2\x81\xa6|\n");
  temp.write("NOMYX.DAT", "|" + value + "|\n");
  const std::string dir = native_path(temp.path());
  expect_run(run_nomyx({{"exe"}, dir}), "\nAlpha\xe2\x81\xa6 : " + value + "\n",
             "[0 1]\r" + kClear + "[1 1]\n" + kClear, 1);
  expect_run(run_nomyx({{"-l"}, dir}),
             listing(config_shown(dir), "1\xc2\x9b", "(1)  : Alpha\xe2\x81\xa6\n"),
             banner() + kClear, 0);
}

// ---------------------------------------------------------------------------
// Standard output that cannot be written: one message naming the reason and
// status 1, after whatever the run wrote to the error stream; a pipe whose
// reader has gone ends the run quietly.

Invocation with_stdout(std::vector<std::string> args, const std::string& file) {
  Invocation invocation(std::move(args), foo_dir());
  invocation.stdout_file = file;
  return invocation;
}

TEST(E2eOutputErrors, FailedWritesAreReported) {
  const std::string full =
      "Nomyx error: Couldn't write to standard output: No space left on device.\n";
  const std::string closed =
      "Nomyx error: Couldn't write to standard output: Bad file descriptor.\n";
  const std::string found = "[0 1]\r" + kClear + "[1 2]\n";
  expect_run(run_nomyx(with_stdout({"foo"}, "/dev/full")), "", found + failure(full), 1);
  expect_run(run_nomyx(with_stdout({"-l"}, "/dev/full")), "", banner() + failure(full), 1);
  // Nothing to write, nothing failed.
  expect_run(run_nomyx(with_stdout({"qzq"}, "/dev/full")), "", foo_scan_err(kNone), 0);
  if (testing_win32()) return;  // Wine gives a closed stream a console of its own
  expect_run(run_nomyx(with_stdout({"foo"}, "-")), "", found + failure(closed), 1);
  expect_run(run_nomyx(with_stdout({"-l"}, "-")), "", banner() + failure(closed), 1);
}

// A failure in the middle of the scan, once the output's buffer is full,
// ends the run at once: one message, no summary line.
TEST(E2eOutputErrors, FailureInTheMiddleEndsTheScan) {
  TempDir temp;
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "|Foo." + std::to_string(i) + "|\n";
  temp.write("NOMYX.CFG", "Version: 1\n|Alpha|\n");
  temp.write("NOMYX.DAT", data);
  Invocation invocation({"foo"}, native_path(temp.path()));
  invocation.stdout_file = "/dev/full";
  Outcome got = run_nomyx(invocation);
  const std::string message =
      "Nomyx error: Couldn't write to standard output: No space left on device.\n";
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err.find("Nomyx error"), got.err.rfind("Nomyx error")) << "one message";
  ASSERT_GE(got.err.size(), failure(message).size());
  EXPECT_EQ(got.err.substr(got.err.size() - failure(message).size()), failure(message));
  EXPECT_EQ(got.err.find("20000]\n"), std::string::npos) << "summary line written";
}

TEST(E2eOutputErrors, ClosedPipeEndsQuietly) {
  Invocation invocation = with_stdout({"-l"}, "|");
  Outcome killed = run_nomyx(invocation);
  EXPECT_EQ(killed.err.find("Nomyx error"), std::string::npos) << killed.err;
  EXPECT_EQ(killed.status, testing_win32() ? 1 : 128 + SIGPIPE);
  invocation.sigpipe_ignored = true;
  Outcome ignored = run_nomyx(invocation);
  EXPECT_EQ(ignored.err, banner() + kClear);
  EXPECT_EQ(ignored.status, 1);
}

}  // namespace
}  // namespace nomyx_test
