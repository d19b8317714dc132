// End-to-end tests of nomyx-check: its exact report and exit status on data
// sets with known flaws, and on the bundled sample data.
#include <gtest/gtest.h>

#include <string>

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

  Outcome none = run_check(dir.path() + "/nowhere");
  EXPECT_EQ(none.out,
            dir.path() + "/nowhere: no such directory\n" + dir.path() + "/nowhere: 1 flaw\n");
  EXPECT_EQ(none.status, 1);
}

}  // namespace
}  // namespace nomyx_test
