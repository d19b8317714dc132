#include "check/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The flaws of a set as "FILE:LINE: text" lines, notes and failures marked.
std::string report(const std::string& config, const std::string& data,
                   const std::string& prv = "|f|a|b|\r\n") {
  std::string text;
  for (const Flaw& flaw : find_flaws(config, &data, &prv)) {
    text += flaw.file;
    if (flaw.line) text += ":" + std::to_string(flaw.line);
    text += flaw.kind == kNote ? ": note: " : flaw.kind == kFailure ? ": failure: " : ": ";
    text += flaw.text + "\n";
  }
  return text;
}

const char kConfig[] = "Version: x\r\n|A|B|\r\n";

TEST(Flaws, LineNumbersFollowTheSearchProgramsLineEnds) {
  // Each line end takes one LF after it along: "a3" is line 4, as nomyx counts.
  EXPECT_EQ(report(kConfig, "|a1|b1|\n\n|a2|b2|\n\n\n|a3|b3|x|\n"),
            "NOMYX.DAT:4: 3 columns where the product line makes 2\n");
  EXPECT_EQ(report(kConfig, "|a1|b1|\r\r\n|a2|\r\n"),
            "NOMYX.DAT:3: 1 columns where the product line makes 2\n");
}

TEST(Flaws, ANulInTheProductLineEndsItForTheReaderToo) {
  // The reader stops at the NUL: one product, and one-column lines fit it.
  EXPECT_EQ(report("Version: x\r\n|A|B\0|C|\r\n"s, "|a|\r\n", "|f|a|\r\n"),
            "NOMYX.CFG:2: the product line holds a NUL byte at character 5; the search program "
            "reads the line only up to it: 1 product\n");
}

TEST(Flaws, TitlesThatMinusPCannotReach) {
  EXPECT_EQ(report("Version: x\r\n|/Foo|-|\r\n", "|a|b|\r\n"),
            "NOMYX.CFG:2: product 1 (/Foo): -p refuses an argument that begins with - or /, so "
            "the title cannot be given whole; -p Foo picks it\n"
            "NOMYX.CFG:2: product 2 (-): -p refuses an argument that begins with - or /, so the "
            "title cannot be given whole\n");
}

TEST(Flaws, ConfigurationLines) {
  struct Case {
    std::string config;
    std::string report;
  } cases[] = {
      {"Version: tab\there\r\n|A|B|\r\n",
       "NOMYX.CFG:1: the version text holds a control character\n"},
      {"Version: " + std::string(103, 'v') + "\r\n|A|B|\r\n",
       "NOMYX.CFG:1: the version text is longer than the 102 characters the search program "
       "keeps\n"},
      {"Version: a\0b\r\n|A|B|\r\n"s,
       "NOMYX.CFG:1: the version text holds a NUL byte; the search program keeps only the 1 "
       "character before it\n"},
      {"Version: x\r\n|A|B\r|C|\r\n",
       "NOMYX.CFG:2: the product line holds a carriage return at character 5; the search "
       "program reads the titles after it as empty\n"
       "NOMYX.CFG:2: product 3 (): an empty title cannot be picked with -p\n"
       "NOMYX.DAT:1: 2 columns where the product line makes 3\n"
       "NOMYX.PRV:1: 3 columns where the File column and the product line make 4\n"},
      {"Version: x\r\n|A|B|C\r\n",
       "NOMYX.CFG:2: the product line holds 3 products as written; the search program reads 2\n"},
      {"Version: x\r\n|A\xe2\x80\xae|B|\r\n",
       "NOMYX.CFG:2: product 1 (A\xe2\x80\xae): holds the control character U+202E\n"},
      {"Version: x\r\n|A|B\x9b|\r\n",
       "NOMYX.CFG:2: product 2 (B\x9b): holds the control byte 0x9b\n"},
      {"Version: x\r\nA|B|C|\r\n",
       "NOMYX.CFG:2: the product line does not begin with a bar\n"
       "NOMYX.CFG:2: product 1 (): an empty title cannot be picked with -p\n"},
      {"Version: x\r\n|\r\n", "NOMYX.CFG:2: the product line names no product\n"},
      {"Version: x\r\n", "NOMYX.CFG: no product line: the search program refuses the set\n"},
      {"", "NOMYX.CFG:1: no line beginning \"Version: \": the search program refuses the set\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report(c.config, "|a|b|\r\n", "|f|a|b|\r\n"), c.report) << c.config;
}

TEST(Flaws, DataLines) {
  std::string x250(250, 'x');
  struct Case {
    std::string data;
    std::string report;
  } cases[] = {
      {"|a|b|\r\n\r\n|c|d|", ""},
      {"|" + x250 + "|" + x250 + "|\r\n", ""},  // 503 characters fit
      {"|" + x250 + "|" + x250 + "x|\r\n",
       "NOMYX.DAT:1: 504 characters; the search program reads 503\n"},
      {"|a|" + std::string(257, 'y') + "|\r\n",
       "NOMYX.DAT:1: column 2 (B) holds 257 characters; the search program keeps 256\n"},
      {"|a\tb|c\x01|\r\n",
       "NOMYX.DAT:1: column 1 (A) holds the control byte 0x09\n"
       "NOMYX.DAT:1: column 2 (B) holds the control byte 0x01\n"},
      {"|a\xc2\x9b|b\xe2\x81\xa6|\r\n",
       "NOMYX.DAT:1: column 1 (A) holds the control character U+009B\n"
       "NOMYX.DAT:1: column 2 (B) holds the control character U+2066\n"},
      {"|caf\xc3\xa9|\xe2\x82\xac|\r\n", ""},  // letters beyond ASCII are no controls
      {"|a\0b|c|\r\n"s,
       "NOMYX.DAT:1: holds a NUL byte at character 3; the search program reads the line only up "
       "to it\n"},
      {"Xa|b|\r\n",
       "NOMYX.DAT:1: does not begin with a bar; the search program drops its first "
       "character\n"},
      {"|a|\r\n", "NOMYX.DAT:1: 1 columns where the product line makes 2\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(report(kConfig, c.data), c.report) << c.data;
  EXPECT_EQ(report(kConfig, "|a|b|\r\n", "|f|a|\r\n"),
            "NOMYX.PRV:1: 2 columns where the File column and the product line make 3\n");
  EXPECT_EQ(report(kConfig, ""), "NOMYX.DAT: empty: the search program cannot map it\n");
}

// The Win32 build reads its configuration file in text mode.
TEST(Flaws, TextMode) {
  EXPECT_EQ(as_text_mode("a\r\nb\rc\r\r\n", 9), "a\nb\rc\r\n");
  EXPECT_EQ(as_text_mode("a\nb\x1a\nc", 6), "a\nb");
  // A product line of 498 characters and CR LF is read whole in text mode.
  std::string line = "|";
  for (char c = 'a'; c < 'h'; ++c) line += std::string(70, c) + "|";
  std::string config = "Version: x\r\n" + line + "\r\n";
  std::vector<Flaw> flaws;
  std::string text = as_text_mode(config.data(), config.size());
  EXPECT_EQ(find_config_flaws(text.data(), text.size(), "c", &flaws).titles.size(), 7u);
  EXPECT_EQ(flaws.size(), 0u);
  // Read as bytes, the CR is the 499th character, which goes as a line end.
  find_config_flaws(config.data(), config.size(), "c", &flaws);
  EXPECT_EQ(flaws.size(), 0u);
  // One more character is lost with its product.
  config = "Version: x\r\n" + line + "h\r\n";
  find_config_flaws(config.data(), config.size(), "c", &flaws);
  ASSERT_EQ(flaws.size(), 1u);
  EXPECT_EQ(flaws[0].text,
            "the product line has 501 characters with its line end; the search program reads "
            "499, which loses 1 product");
}

TEST(Flaws, MissingDataFiles) {
  std::vector<Flaw> flaws = find_flaws(kConfig, nullptr, nullptr);
  ASSERT_EQ(flaws.size(), 2u);
  EXPECT_EQ(flaws[0].kind, kFailure);
  EXPECT_EQ(flaws[1].kind, kNote);
  EXPECT_EQ(outcome_of(flaws), kCheckFailed);
  std::string data = "|a|b|\r\n";
  EXPECT_EQ(outcome_of(find_flaws(kConfig, &data, nullptr)), kCheckClean);
  std::string flawed = "|a|\r\n";
  EXPECT_EQ(outcome_of(find_flaws(kConfig, &flawed, nullptr)), kCheckFlawed);
}

}  // namespace
