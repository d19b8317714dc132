// End-to-end tests of nomyx-check: its exact report and exit status on data
// sets with known flaws, and on the bundled sample data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty.h"
#include "support/run.h"

namespace nomyx_test {
namespace {

Outcome run_check(const std::string& dir) {
  Invocation invocation({dir});
  invocation.program = NOMYX_CHECK_BINARY;
  return run_nomyx(invocation);
}

TEST(Check, TheBundledSampleDataIsClean) {
  std::string dir = std::string(NOMYX_SOURCE_DIR) + "/data";
  Outcome got = run_check(dir);
  EXPECT_EQ(got.out, dir + ": no flaws\n");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 0);
}

TEST(Check, ReportsEveryFlawWithItsFileAndLine) {
  std::string dir = fixture("check/flawed");
  Outcome got = run_check(dir);
  const std::string cfg = dir + "/NOMYX.CFG:2: ";
  const std::string dat = dir + "/NOMYX.DAT:";
  EXPECT_EQ(got.out,
            cfg +
                "product 1 (TrendMicro): -p TrendMicro also matches TrendMicro-HouseCall; "
                "-p \"TrendMicro \" picks it\n" +
                cfg +
                "product 4 (ClamAV): -p ClamAV also matches clamav, and no spelling of the "
                "name picks it alone\n" +
                cfg +
                "product 5 (clamav): -p clamav also matches ClamAV, and no spelling of the "
                "name picks it alone\n" +
                dat + "2: 506 characters; the search program reads 503\n" + dat +
                "3: column 1 (TrendMicro) holds 300 characters; the search program keeps 256\n" +
                dat + "4: 3 columns where the product line makes 5\n" + dat +
                "5: column 1 (TrendMicro) holds the control byte 0x09\n" + dat +
                "6: does not begin with a bar; the search program drops its first character\n" +
                dat + "7: 7 columns where the product line makes 5\n" + dir +
                "/NOMYX.PRV:2: 5 columns where the File column and the product line make 6\n" +
                dir + ": 10 flaws\n");
  EXPECT_EQ(got.status, 1);
}

// The journal that an import killed in the middle of its renames leaves.
TEST(Check, ReportsAnInterruptedImport) {
  TempDir dir;
  dir.write("NOMYX.CFG", "Version: x\r\n|A|\r\n");
  dir.write("NOMYX.DAT", "|x|\r\n");
  dir.write("NOMYX.PRV", "|f|x|\r\n");
  dir.write(".nomyx-commit", "nomyx-import commit\n");
  Outcome got = run_check(dir.path());
  EXPECT_EQ(got.out, dir.path() +
                         "/.nomyx-commit: an import was cut short while renaming its files into "
                         "place, which may come from two imports; the next nomyx-import into "
                         "this directory finishes or undoes it\n" +
                         dir.path() + ": 1 flaw\n");
  EXPECT_EQ(got.status, 1);
}

// The configuration file's own limits, each in a set of its own.
TEST(Check, ConfigurationFlaws) {
  std::string long_line = "|";
  for (int i = 0; i < 50; ++i) long_line += "Product" + std::to_string(100 + i) + "|";  // 551
  struct Case {
    std::string cfg;
    std::string report;  // after the directory
  } cases[] = {
      {"Version: " + std::string(103, 'v') + "\r\n|A|\r\n",
       "/NOMYX.CFG:1: the version text is longer than the 102 characters the search program "
       "keeps\n"},
      {"Version: x\r\n" + long_line + "\r\n",
       "/NOMYX.CFG:2: the product line has 553 characters with its line end; the search program "
       "reads 499, which loses 5 products\n"},
      {"version: x\r\n|A|\r\n",
       "/NOMYX.CFG:1: no line beginning \"Version: \": the search program refuses the set\n"},
      {"Version: x\r\n", "/NOMYX.CFG: no product line: the search program refuses the set\n"},
      {"Version: x\r\n|\r\n", "/NOMYX.CFG:2: the product line names no product\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("nomyx.cfg", c.cfg);  // found whatever its case, as the search program finds it
    dir.write("NOMYX.DAT", "|x|\r\n");
    dir.write("NOMYX.PRV", "|f|x|\r\n");
    Outcome got = run_check(dir.path());
    std::string report = c.report;
    size_t at = 0;
    while ((at = report.find("/NOMYX.CFG", at)) != std::string::npos)
      report.replace(at, 10, "/nomyx.cfg");
    // Only the configuration's own flaw is looked at; the data lines may
    // not match a broken product line.
    EXPECT_EQ(got.out.substr(0, dir.path().size() + report.size()), dir.path() + report) << c.cfg;
    EXPECT_EQ(got.status, 1);
  }
}

TEST(Check, MissingFilesAndDirectories) {
  TempDir dir;
  dir.write("NOMYX.CFG", "Version: x\r\n|A|B|\r\n");
  dir.write("NOMYX.DAT", "|a|b|\r\n");
  Outcome got = run_check(dir.path());
  EXPECT_EQ(got.out, dir.path() +
                         "/NOMYX.PRV: note: missing; file-column mode (-f) has nothing to read\n" +
                         dir.path() + ": no flaws\n");
  EXPECT_EQ(got.status, 0);

  // What cannot be checked is no flaw of the set: status 2, on the error stream.
  Outcome none = run_check(dir.path() + "/nowhere");
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "nomyx-check: " + dir.path() + "/nowhere: no such directory\n");
  EXPECT_EQ(none.status, 2);

  TempDir odd;
  odd.write("NOMYX.CFG", "Version: x\r\n|A|B|\r\n");
  std::filesystem::create_directory(odd.path() + "/NOMYX.DAT");
  odd.write("NOMYX.PRV", "|f|a|b|\r\n");
  Outcome directory = run_check(odd.path());
  EXPECT_EQ(directory.err, "nomyx-check: " + odd.path() + "/NOMYX.DAT: is not a regular file\n");
  EXPECT_EQ(directory.out, odd.path() + ": no flaws\n");
  EXPECT_EQ(directory.status, 2);

  TempDir bare;
  Outcome no_config = run_check(bare.path());
  EXPECT_EQ(no_config.err, "nomyx-check: " + bare.path() +
                               "/NOMYX.CFG: missing: the search program stops at once\n");
  EXPECT_EQ(no_config.status, 2);
}

TEST(Check, CommandLine) {
  for (const char* help : {"--help", "-h"}) {
    Outcome got = run_check(help);
    EXPECT_EQ(got.out.rfind("Usage: nomyx-check DIR\n", 0), 0u) << help;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
  }
  Outcome version = run_check("--version");
  EXPECT_EQ(version.out, "nomyx-check " NOMYX_VERSION "\n");
  EXPECT_EQ(version.status, 0);
  Outcome unknown = run_check("--bogus");
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "nomyx-check: give one data set directory; see nomyx-check --help\n");
  EXPECT_EQ(unknown.status, 2);
}

// Where the two programs could disagree, the checker says what the search
// program does.
TEST(Check, AgreesWithTheSearchProgram) {
  TempDir lines;
  lines.write("NOMYX.CFG", "Version: x\r\n|A|B|\r\n");
  lines.write("NOMYX.DAT", "|a1|b1|\n\n|a2|b2|\n\n\n|a3|b3|x|\n");
  lines.write("NOMYX.PRV", "|f|a|b|\r\n");
  // The search program's progress line shows "[1 4]" for "nomyx a3" here;
  // both read through the same line reader.
  EXPECT_EQ(run_check(lines.path()).out,
            lines.path() + "/NOMYX.DAT:4: 3 columns where the product line makes 2\n" +
                lines.path() + ": 1 flaw\n");

  TempDir nul;
  nul.write("NOMYX.CFG", std::string("Version: x\r\n|A|B\0|C|\r\n", 23));
  nul.write("NOMYX.DAT", "|a1|\r\n");
  nul.write("NOMYX.PRV", "|f|a1|\r\n");
  Outcome listed = run_nomyx(Invocation({"-l"}, nul.path()));
  EXPECT_NE(listed.out.find("(1)  : A\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("(2)"), std::string::npos) << listed.out;
  EXPECT_EQ(run_check(nul.path()).out,
            nul.path() +
                "/NOMYX.CFG:2: the product line holds a NUL byte at character 5; the search "
                "program reads the line only up to it: 1 product\n" +
                nul.path() + ": 1 flaw\n");

  TempDir slash;
  slash.write("NOMYX.CFG", "Version: x\r\n|/Foo|Bar|\r\n");
  slash.write("NOMYX.DAT", "|a1|b1|\r\n");
  slash.write("NOMYX.PRV", "|f|a1|b1|\r\n");
  Outcome refused = run_nomyx(Invocation({"-p", "/Foo", "a1"}, slash.path()));
  EXPECT_NE(refused.err.find("Cannot identify product '/Foo'"), std::string::npos);
  EXPECT_EQ(run_check(slash.path()).out,
            slash.path() +
                "/NOMYX.CFG:2: product 1 (/Foo): -p refuses an argument that begins with - or "
                "/, so the title cannot be given whole; -p Foo picks it\n" +
                slash.path() + ": 1 flaw\n");
  EXPECT_EQ(run_nomyx(Invocation({"-p", "Foo", "-c", "a1"}, slash.path())).status, 1);
}

// On a terminal the set's bytes and the directory's name are shown, not
// obeyed: a title cannot retitle the terminal. Redirected, every byte stays.
TEST(Check, ShowsControlCharactersOnATerminal) {
  TempDir base;
  std::string dir = base.path() + "/set\x1b[2J";
  std::filesystem::create_directory(dir);
  std::ofstream(dir + "/NOMYX.CFG", std::ios::binary) << "Version: x\r\n|A\x1b]2;owned\x07|B|\r\n";
  std::ofstream(dir + "/NOMYX.DAT", std::ios::binary) << "|a|b|\r\n";
  std::ofstream(dir + "/NOMYX.PRV", std::ios::binary) << "|f|a|b|\r\n";

  ptytest::Launch launch;
  launch.args = {NOMYX_CHECK_BINARY, dir};
  launch.env = {"PATH=/usr/bin:/bin"};
  ptytest::PtyProcess check(launch);
  ASSERT_EQ(check.error(), "");
  int status = -1;
  ASSERT_TRUE(check.wait_exit(&status));
  EXPECT_EQ(status, 1);
  std::string shown = check.raw_output();
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << ptytest::printable(shown);
  EXPECT_EQ(shown.find('\x07'), std::string::npos) << ptytest::printable(shown);
  EXPECT_NE(
      shown.find("set^[[2J/NOMYX.CFG:2: product 1 (A^[]2;owned^G): holds the control byte 0x1b"),
      std::string::npos)
      << ptytest::printable(shown);

  Outcome redirected = run_check(dir);
  EXPECT_NE(redirected.out.find("(A\x1b]2;owned\x07)"), std::string::npos);
}

}  // namespace
}  // namespace nomyx_test
