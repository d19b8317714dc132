// End-to-end tests of nomyx-import: the data sets it writes, what the search
// program and nomyx-check make of them, and that a failed import leaves an
// earlier data set exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/run.h"

namespace nomyx_test {
namespace {

namespace fs = std::filesystem;

std::string source(const std::string& path) {
  return std::string(NOMYX_SOURCE_DIR) + "/" + path;
}

std::string read_file(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

Outcome run_import(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
  Invocation invocation(std::move(args), std::nullopt, std::move(input));
  invocation.program = NOMYX_IMPORT_BINARY;
  return run_nomyx(invocation);
}

// Runs a shell command line with $IMPORT naming the importer.
Outcome run_shell(const std::string& command) {
  Invocation invocation({"-c", "IMPORT='" + std::string(NOMYX_IMPORT_BINARY) + "'; " + command});
  invocation.program = "/bin/sh";
  return run_nomyx(invocation);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Every entry of a directory with its content.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path().string());
  return files;
}

// What differs between two snapshots, by name; empty when nothing does.
std::string difference(const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after) {
  std::string text;
  for (const auto& [name, content] : before) {
    auto now = after.find(name);
    if (now == after.end())
      text += "removed " + name + "; ";
    else if (now->second != content)
      text += "changed " + name + "; ";
  }
  for (const auto& [name, content] : after)
    if (!before.count(name)) text += "added " + name + "; ";
  return text;
}

// An earlier data set that a failed import must leave alone.
std::string earlier_set(const TempDir& temp) {
  std::string dir = temp.path() + "/set";
  fs::create_directory(dir);
  std::ofstream(dir + "/NOMYX.CFG", std::ios::binary) << "Version: earlier\r\n|A|B|\r\n";
  std::ofstream(dir + "/NOMYX.DAT", std::ios::binary) << "|a1|b1|\r\n|a2|b2|\r\n";
  std::ofstream(dir + "/NOMYX.PRV", std::ios::binary) << "|f1|a1|b1|\r\n|f2|a2|b2|\r\n";
  return dir;
}

// A failed run says so in one last line and no summary.
void expect_failure(const Outcome& got, const std::string& message) {
  EXPECT_EQ(got.status, 1);
  std::vector<std::string> lines = lines_of(got.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("nomyx-import: " + message, 0), 0u) << got.err;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind("nomyx-import: warning: ", 0), 0u) << lines[i];
}

// The products and shares of the summary line that begins with label, as
// "label A 92.1%, B 40.0%".
std::map<std::string, double> shares_in(const std::string& err, const std::string& label) {
  std::map<std::string, double> shares;
  size_t start = err.find(label);
  if (start == std::string::npos) return shares;
  start += label.size();
  std::string line = err.substr(start, err.find('\n', start) - start);
  std::istringstream items(line);
  for (std::string item; std::getline(items, item, ',');) {
    size_t space = item.rfind(' ');
    size_t first = item.find_first_not_of(' ');
    shares[item.substr(first, space - first)] = std::stod(item.substr(space + 1));
  }
  return shares;
}

std::string dump_line(const std::string& hash, const std::string& pairs) {
  std::string line = "{";
  if (!hash.empty()) line += "\"sha256\": \"" + std::string(64, hash[0]) + "\", ";
  return line + "\"av_labels\": [" + pairs + "]}\n";
}

// --- The four sample formats ---

TEST(Import, EachSampleFormatGivesExactlyItsDataSet) {
  struct Case {
    std::string name;
    std::string input;  // a file, or "-" for the first 12 lines of the dump
    std::string version;
  } cases[] = {
      {"avlabels-12", "-", "sample avlabels-500.jsonl, first 12 lines"},
      {"vt-v2-sample", "vt-v2-sample.jsonl", "sample vt-v2-sample.jsonl"},
      {"vt-v3-sample", "vt-v3-sample.json", "sample vt-v3-sample.json"},
      {"metadefender-sample", "metadefender-sample.json", "sample metadefender-sample.json"},
  };
  std::string dump = read_file(source("data/reports/avlabels-500.jsonl"));
  size_t twelve = 0;
  for (int i = 0; i < 12; ++i) twelve = dump.find('\n', twelve) + 1;
  for (const Case& c : cases) {
    TempDir temp;
    std::string out = temp.path() + "/out";
    Outcome got = c.input == "-" ? run_import({"-o", out, "--version-text", c.version, "-"},
                                              dump.substr(0, twelve))
                                 : run_import({"-o", out, "--version-text", c.version,
                                               source("data/reports/" + c.input)});
    EXPECT_EQ(got.status, 0) << c.name << "\n" << got.err;
    EXPECT_EQ(got.out, "");
    for (const char* file : {"NOMYX.CFG", "NOMYX.DAT", "NOMYX.PRV"})
      EXPECT_EQ(read_file(out + "/" + file), read_file(fixture("import/" + c.name + "/" + file)))
          << c.name << " " << file;
    EXPECT_EQ(snapshot(out).size(), 3u) << "nothing else is left in the directory";
  }
}

// --- The sample dump end to end ---

TEST(Import, TheSampleDumpIsSearchedByTheSearchProgram) {
  TempDir temp;
  std::string set = temp.path() + "/avclass";
  Outcome got = run_import({"-o", set, source("data/reports/avlabels-500.jsonl")});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.err.find("nomyx-import: read 500 reports from 1 input"), std::string::npos)
      << got.err;
  EXPECT_NE(got.err.find("nomyx-import: skipped 0 reports\n"), std::string::npos);
  EXPECT_NE(got.err.find("left out 7 reports with no label in the kept products, 0 duplicates"),
            std::string::npos);
  EXPECT_NE(got.err.find("wrote 493 lines to NOMYX.DAT and 493 to NOMYX.PRV"), std::string::npos);
  EXPECT_NE(got.err.find("warning: product McAfee: -p McAfee also matches "
                         "McAfee-GW-Edition; -p \"McAfee \" picks it"),
            std::string::npos);

  // The products that label the most reports are kept, Kaspersky among them,
  // and no dropped one labels more reports than a kept one.
  std::map<std::string, double> kept = shares_in(got.err, "kept 16: ");
  std::map<std::string, double> dropped =
      shares_in(got.err, "dropped so that lines fit (fewest reports first): ");
  ASSERT_EQ(kept.size(), 16u) << got.err;
  ASSERT_FALSE(dropped.empty());
  EXPECT_TRUE(kept.count("Kaspersky"));
  double least_kept = 100;
  for (const auto& [title, share] : kept) least_kept = std::min(least_kept, share);
  for (const auto& [title, share] : dropped) EXPECT_LE(share, least_kept) << title;
  EXPECT_EQ(shares_in(got.err, "not chosen, under 30% of the reports: ").count("Antiy-AVL"), 1u);

  // A Kaspersky name from the first report of the dump, with what the other
  // products call the same file.
  Outcome found = run_nomyx(Invocation({"-p", "kaspersky", "Downloader.Win32.LMN.mh"}, set));
  EXPECT_EQ(found.status, 1) << found.err;
  EXPECT_NE(found.out.find("Kaspersky         : not-a-virus:Downloader.Win32.LMN.mh\n"),
            std::string::npos)
      << found.out;
  EXPECT_NE(found.out.find("Avast             : Win32:Crypt-QFQ [Trj]\n"), std::string::npos);
  // The padded spelling that the importer suggests picks McAfee alone.
  Outcome padded = run_nomyx(Invocation({"-p", "mcafee ", "-c", "PUP-FFD!1FA3CFB35DE9"}, set));
  EXPECT_EQ(padded.status, 1) << padded.err;
  // File-column mode: the hash of the report is its file column.
  Outcome by_hash = run_nomyx(Invocation(
      {"-f", "-c", "006092b204e24576b7bbd5a87d2a29d0c9d1005f7eeb77d959f68b35622efd99"}, set));
  EXPECT_EQ(by_hash.status, 1);
  EXPECT_NE(by_hash.out.find("Win32:Crypt-QFQ [Trj]"), std::string::npos);

  // Every line is read back whole: nomyx-check finds nothing but the title.
  Invocation check({set});
  check.program = NOMYX_CHECK_BINARY;
  Outcome checked = run_nomyx(check);
  EXPECT_EQ(checked.out, set +
                             "/NOMYX.CFG:2: product 13 (McAfee): -p McAfee also matches "
                             "McAfee-GW-Edition; -p \"McAfee \" picks it\n" +
                             set + ": 1 flaw\n");
}

TEST(Import, GzipFromStandardInputGivesTheSameSet) {
  TempDir temp;
  std::string dump = source("data/reports/avlabels-500.jsonl");
  Outcome plain = run_import({"-o", temp.path() + "/plain", "--version-text", "v", dump});
  ASSERT_EQ(plain.status, 0) << plain.err;
  Outcome zipped = run_shell("gzip -c '" + dump + "' | \"$IMPORT\" -o '" + temp.path() +
                             "/zipped' --version-text v -");
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  EXPECT_EQ(difference(snapshot(temp.path() + "/plain"), snapshot(temp.path() + "/zipped")), "");
}

// --- The format's limits ---

TEST(Import, LabelsAreCleanedAndTooLongOnesLeftOut) {
  TempDir temp;
  std::string input = temp.write(
      "labels.jsonl",
      dump_line("1", "[\"A\", \"W32/Foo|Bar\"], [\"B\", \"" + std::string(300, 'L') +
                         "\"], [\"C\", \"Line\\r\\nbreak\"]") +
          dump_line(
              "2", "[\"A\", \"Tab\\there\"], [\"B\", \"Normal\"], [\"C\", \"\\u0000Nul\\u007f\"]"));
  std::string out = temp.path() + "/out";
  Outcome got = run_import({"-o", out, "--products", "A,B,C", input});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(read_file(out + "/NOMYX.DAT"),
            "|W32/Foo Bar||Line break|\r\n|Tab here|Normal|Nul|\r\n");
  EXPECT_NE(got.err.find("lines too long: 0, labels left out of them: 0; labels over 256 "
                         "characters left out: 1\n"),
            std::string::npos)
      << got.err;
}

// Five engines label every report, with labels of 200, 180, 150, 100 and 20
// characters: all of them make lines of 721 characters with the hash.
std::string crowded_reports() {
  std::string text;
  int lengths[] = {200, 180, 150, 100, 20};
  for (int report = 0; report < 10; ++report) {
    std::string pairs;
    for (int engine = 0; engine < 5; ++engine) {
      if (engine) pairs += ", ";
      pairs += "[\"E" + std::to_string(engine + 1) + "\", \"" +
               std::string(lengths[engine] - 1, static_cast<char>('a' + engine)) +
               std::to_string(report) + "\"]";
    }
    text += dump_line(std::string(1, static_cast<char>('0' + report)), pairs);
  }
  return text;
}

TEST(Import, EnginesWhoseLabelsCannotAllFit) {
  TempDir temp;
  std::string input = temp.write("crowded.jsonl", crowded_reports());

  // Chosen automatically: the longest labels go until the lines fit.
  std::string automatic = temp.path() + "/automatic";
  Outcome got = run_import({"-o", automatic, input});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(lines_of(read_file(automatic + "/NOMYX.CFG"))[1], "|E3|E4|E5|\r");
  EXPECT_NE(
      got.err.find("dropped so that lines fit (fewest reports first): E1 100.0%, E2 100.0%\n"),
      std::string::npos)
      << got.err;

  // Named: each line leaves out its longest labels, never cutting one.
  std::string named = temp.path() + "/named";
  got = run_import({"-o", named, "--products", "E1,E2,E3,E4,E5", input});
  ASSERT_EQ(got.status, 0) << got.err;
  std::vector<std::string> dat = lines_of(read_file(named + "/NOMYX.DAT"));
  ASSERT_EQ(dat.size(), 10u);
  EXPECT_EQ(dat[0], "|||" + std::string(149, 'c') + "0|" + std::string(99, 'd') + "0|" +
                        std::string(19, 'e') + "0|\r");
  EXPECT_NE(got.err.find("lines too long: 10, labels left out of them: 20;"), std::string::npos);

  for (const std::string& set : {automatic, named}) {
    Invocation check({set});
    check.program = NOMYX_CHECK_BINARY;
    EXPECT_EQ(run_nomyx(check).out, set + ": no flaws\n");
  }
}

// --- Duplicates and merged lines ---

TEST(Import, DuplicatesAreTakenOnceAndUniqueMergesEqualLines) {
  TempDir temp;
  std::string input = temp.write(
      "dups.jsonl", dump_line("1", "[\"A\", \"x\"], [\"B\", \"y\"]") +
                        dump_line("1", "[\"A\", \"other\"]") +              // same hash: left out
                        dump_line("2", "[\"A\", \"x\"], [\"B\", \"y\"]") +  // same labels
                        dump_line("", "[\"A\", \"z\"]"));
  for (bool unique : {false, true}) {
    std::string out = temp.path() + (unique ? "/unique" : "/plain");
    std::vector<std::string> args = {"-o", out, input};
    if (unique) args.insert(args.begin(), "--unique");
    Outcome got = run_import(args);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.err.find(", 1 duplicate (same hash)"), std::string::npos) << got.err;
    EXPECT_EQ(read_file(out + "/NOMYX.DAT"),
              unique ? "|x|y|\r\n|z||\r\n" : "|x|y|\r\n|x|y|\r\n|z||\r\n");
    EXPECT_EQ(read_file(out + "/NOMYX.PRV"), "|" + std::string(64, '1') + "|x|y|\r\n|" +
                                                 std::string(64, '2') + "|x|y|\r\n||z||\r\n");
  }
}

// --- Skipped reports ---

// Bad JSON or an unknown format fails the run and names the places, unless
// --skip-bad lets it write the other reports.
TEST(Import, BadReportsFailTheRunUnlessSkipped) {
  TempDir temp;
  std::string input = temp.write("mixed.jsonl", dump_line("1", "[\"A\", \"x\"]") +
                                                    "{\"no_labels_here\": true}\n"
                                                    "{\"av_labels\": [[\"A\", \"y\"]\n" +
                                                    dump_line("2", "[\"A\", \"z\"]"));
  std::string places = "bad JSON at " + input + ":3; unknown format at " + input + ":2";
  for (const char* option : {"", "--strict"}) {
    std::string set = earlier_set(temp);
    auto before = snapshot(set);
    std::vector<std::string> args = {"-o", set, input};
    if (*option) args.insert(args.begin(), option);
    Outcome got = run_import(args);
    expect_failure(got, "2 reports are bad JSON or of no known format: " + places +
                            "; nothing written (--skip-bad writes the other reports)");
    EXPECT_NE(got.err.find("nomyx-import: warning: " + input + ":2: unknown format: "),
              std::string::npos)
        << got.err;
    EXPECT_NE(got.err.find("nomyx-import: warning: " + input + ":3: bad JSON"), std::string::npos);
    EXPECT_EQ(difference(before, snapshot(set)), "") << option;
  }

  std::string set = earlier_set(temp);
  Outcome got = run_import({"--skip-bad", "-o", set, input});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.err.find("nomyx-import: skipped 2 reports; " + places + "\n"), std::string::npos)
      << got.err;
  EXPECT_EQ(read_file(set + "/NOMYX.DAT"), "|x|\r\n|z|\r\n");
  expect_failure(run_import({"--skip-bad", "--strict", "-o", set, input}),
                 "--skip-bad and --strict contradict each other");
}

// Fine reports without a label in the kept products are no bad input.
TEST(Import, ReportsWithoutLabelsAreCountedNotBad) {
  TempDir temp;
  std::string input = temp.write(
      "quiet.jsonl", dump_line("1", "[\"A\", \"x\"]") + dump_line("2", "") +
                         dump_line("3", "[\"Rare\", \"r\"]") + dump_line("4", "[\"A\", \"y\"]"));
  Outcome got = run_import({"-o", temp.path() + "/out", "--products", "A", input});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.err.find("nomyx-import: read 4 reports from 1 input ("), std::string::npos);
  EXPECT_NE(got.err.find("nomyx-import: skipped 0 reports\n"), std::string::npos);
  EXPECT_NE(got.err.find("left out 2 reports with no label in the kept products"),
            std::string::npos)
      << got.err;
}

// --- Failures leave an earlier data set whole ---

TEST(Import, BadInputLeavesTheEarlierSetUntouched) {
  struct Case {
    const char* what;
    std::string content;  // of the one input; none: the file is missing
    bool missing;
    std::string message;
  } cases[] = {
      {"truncated JSON", "{\"sha256\": \"ab\", \"av_labels\": [[\"A\", \"x\"", false,
       "1 report is bad JSON or of no known format: bad JSON at "},
      {"no JSON at all", "This is no JSON.\nNot at all.\n", false,
       "1 report is bad JSON or of no known format: bad JSON at "},
      {"an empty file", "", false, "no report has a label; nothing to write"},
      {"a missing file", "", true, ""},
  };
  for (const Case& c : cases) {
    TempDir temp;
    std::string set = earlier_set(temp);
    std::string input = temp.path() + "/input.json";
    if (!c.missing) temp.write("input.json", c.content);
    auto before = snapshot(set);
    Outcome got = run_import({"-o", set, input});
    expect_failure(got, c.missing ? input + ": cannot open: No such file or directory" : c.message);
    EXPECT_EQ(difference(before, snapshot(set)), "") << c.what;
  }
}

TEST(Import, AFullDiskLeavesTheEarlierSetUntouched) {
  TempDir temp;
  std::string set = earlier_set(temp);
  auto before = snapshot(set);
  // No file may grow past 1 block: every write fails as on a full disk.
  Outcome got = run_shell("ulimit -f 1; trap '' XFSZ; exec \"$IMPORT\" -o '" + set + "' '" +
                          source("data/reports/avlabels-500.jsonl") + "'");
  expect_failure(got, "cannot write a temporary file: File too large");
  EXPECT_EQ(difference(before, snapshot(set)), "");
}

TEST(Import, AnUnwritableDirectoryLeavesTheEarlierSetUntouched) {
  TempDir temp;
  std::string set = earlier_set(temp);
  auto before = snapshot(set);
  // Permission bits do not stop root; the immutable flag does, where the file
  // system and the container allow setting it.
  bool root = geteuid() == 0;
  std::string lock = root ? "chattr +i '" + set + "' 2>/dev/null" : "chmod 555 '" + set + "'";
  std::string unlock = root ? "chattr -i '" + set + "'" : "chmod 755 '" + set + "'";
  if (system(lock.c_str()) != 0)
    GTEST_SKIP() << "cannot make a directory unwritable here (" << lock << ")";
  Outcome got = run_import({"-o", set, source("data/reports/avlabels-500.jsonl")});
  ASSERT_EQ(system(unlock.c_str()), 0);
  expect_failure(got, "cannot make a temporary file in '" + set + "': ");
  EXPECT_EQ(difference(before, snapshot(set)), "");
}

TEST(Import, InterruptLeavesTheEarlierSetUntouched) {
  TempDir temp;
  std::string set = earlier_set(temp);
  auto before = snapshot(set);
  int in[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    close(in[1]);
    close(err[0]);
    signal(SIGINT, SIG_DFL);
    execl(NOMYX_IMPORT_BINARY, NOMYX_IMPORT_BINARY, "-o", set.c_str(), "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(err[1]);
  // Some reports, then the import waits for more, as it would on a slow pipe.
  std::string part = dump_line("1", "[\"A\", \"x\"]");
  ASSERT_EQ(write(in[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
  usleep(500 * 1000);
  kill(child, SIGINT);
  std::string errors;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) errors.append(buffer, n);
  int status = 0;
  waitpid(child, &status, 0);
  close(in[1]);
  close(err[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  Outcome got{"", errors, WEXITSTATUS(status)};
  expect_failure(got, "standard input: interrupted");
  EXPECT_EQ(difference(before, snapshot(set)), "");
}

// --- The terminal ---

TEST(Import, AProgressLineOnATerminalIsErasedBeforeTheSummary) {
  TempDir temp;
  ptytest::Launch launch;
  launch.args = {NOMYX_IMPORT_BINARY, "-o", temp.path() + "/out", "-"};
  launch.env = {"PATH=/usr/bin:/bin"};
  ptytest::PtyProcess p(launch);
  ASSERT_EQ(p.error(), "");
  p.send(dump_line("1", "[\"A\", \"x\"]"));
  p.send(dump_line("2", "[\"A\", \"y\"]"));
  p.send("\x04");  // the end of the input
  int status = -1;
  ASSERT_TRUE(p.wait_exit(&status));
  EXPECT_EQ(status, 0);
  std::string shown = p.output();
  size_t progress = shown.find("\rnomyx-import: reading: 2 reports, 0 MB, ");
  size_t summary = shown.find("\r" + std::string(79, ' ') + "\rnomyx-import: read 2 reports");
  EXPECT_NE(progress, std::string::npos) << shown;
  EXPECT_NE(summary, std::string::npos) << shown;
  EXPECT_LT(progress, summary);
}

// --- Refusals before anything is read ---

TEST(Import, RefusalsLeaveTheDirectoryAlone) {
  TempDir temp;
  std::string set = earlier_set(temp);
  std::string dump = source("data/reports/avlabels-500.jsonl");
  std::ofstream(set + "/nomyx.dat", std::ios::binary) << "|shadow|\r\n";
  fs::create_directories(set + "/sub/NOMYX.PRV");
  auto before = snapshot(set);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", set, dump},
       "'" + set +
           "' holds nomyx.dat, which the search program would take for NOMYX.DAT; "
           "rename or remove it first"},
      {{"-o", set, "--version-text", std::string(103, 'v'), dump},
       "the version text is longer than the 102 characters the search program keeps"},
      {{"-o", set + "/NOMYX.CFG", dump}, "'" + set + "/NOMYX.CFG' is no directory"},
      {{"-o", set + "/sub", dump}, "'" + set + "/sub/NOMYX.PRV' is no regular file"},
      {{dump}, "no output directory (-o DIR); see nomyx-import --help"},
      {{"-o", set}, "no report file; see nomyx-import --help"},
      {{"-o", set, "--frobnicate", dump}, "unknown option --frobnicate; see nomyx-import --help"},
      {{"-o", set, "--products", "A,,B", dump}, "--products A,,B holds an empty name"},
  };
  for (const Case& c : cases) {
    expect_failure(run_import(c.args), c.message);
    EXPECT_EQ(difference(before, snapshot(set)), "");
  }
}

// Two imports into one directory at once would mix their files.
TEST(Import, AnImportIntoADirectoryThatIsBeingWrittenIsRefused) {
  TempDir temp;
  std::string set = earlier_set(temp);
  // The other import's file is no leftover while it holds the directory.
  std::ofstream(set + "/.NOMYX.DAT-a1b2c3", std::ios::binary) << "|being|written|\r\n";
  auto before = snapshot(set);
  Outcome got =
      run_shell("flock '" + set + "' sleep 1 >/dev/null 2>&1 & sleep 0.3; \"$IMPORT\" -o '" + set +
                "' '" + source("data/reports/vt-v3-sample.json") + "'");
  expect_failure(got, "another import is writing to '" + set + "'");
  EXPECT_EQ(difference(before, snapshot(set)), "");
}

// An import killed between its renames left the new NOMYX.PRV in place and
// the rest beside it, with its journal: the next import finishes that commit
// before anything else, says so, and then goes on (here to fail on its own
// input, which leaves the finished set as it is).
TEST(Import, TheNextImportFinishesAnInterruptedCommit) {
  TempDir temp;
  std::string set = earlier_set(temp);
  auto write = [&set](const std::string& name, const std::string& content) {
    std::ofstream(set + "/" + name, std::ios::binary) << content;
  };
  std::map<std::string, std::string> new_set = {{"NOMYX.CFG", "Version: new\r\n|N|M|\r\n"},
                                                {"NOMYX.DAT", "|n1|m1|\r\n"},
                                                {"NOMYX.PRV", "|g1|n1|m1|\r\n"}};
  for (const char* name : {"CFG", "DAT", "PRV"}) {
    std::string earlier = read_file(set + "/NOMYX." + name);
    write(std::string(".NOMYX.") + name + "-aaaaa" + name[0] + "-earlier", earlier);
  }
  write("NOMYX.PRV", new_set["NOMYX.PRV"]);  // renamed before the kill
  write(".NOMYX.DAT-aaaaaD", new_set["NOMYX.DAT"]);
  write(".NOMYX.CFG-aaaaaC", new_set["NOMYX.CFG"]);
  write(".nomyx-commit",
        "nomyx-import commit\n"
        "NOMYX.PRV .NOMYX.PRV-aaaaaP .NOMYX.PRV-aaaaaP-earlier\n"
        "NOMYX.DAT .NOMYX.DAT-aaaaaD .NOMYX.DAT-aaaaaD-earlier\n"
        "NOMYX.CFG .NOMYX.CFG-aaaaaC .NOMYX.CFG-aaaaaC-earlier\n"
        "end\n");
  std::string input = temp.write("bad.jsonl", "{\"av_labels\": [\n");
  Outcome got = run_import({"-o", set, input});
  expect_failure(got, "1 report is bad JSON or of no known format: ");
  EXPECT_NE(got.err.find("nomyx-import: warning: " + set +
                         ": finished the commit of an import that was stopped while putting "
                         "its files in place: NOMYX.DAT, NOMYX.CFG put in place\n"),
            std::string::npos)
      << got.err;
  EXPECT_EQ(difference(new_set, snapshot(set)), "");
  Outcome listed = run_nomyx(Invocation({"-l"}, set));
  EXPECT_NE(listed.out.find("new"), std::string::npos) << listed.out;
}

TEST(Import, NamedProductsKeepTheirOrderAndUnknownOnesFail) {
  TempDir temp;
  std::string input =
      temp.write("few.jsonl", dump_line("1", "[\"AntiVir\", \"TR/x\"], [\"Sophos\", \"Troj/y\"]"));
  std::string out = temp.path() + "/out";
  Outcome got =
      run_import({"-o", out, "--version-text", "v", "--products", "Sophos, antivir", input});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.err.find("kept 2 (--products): Sophos 100.0%, Avira 100.0%\n"), std::string::npos)
      << got.err;
  EXPECT_EQ(read_file(out + "/NOMYX.CFG"), "Version: v\r\n|Sophos|Avira|\r\n");
  EXPECT_EQ(read_file(out + "/NOMYX.DAT"), "|Troj/y|TR/x|\r\n");

  std::string set = earlier_set(temp);
  auto before = snapshot(set);
  expect_failure(run_import({"-o", set, "--products=Sophos,Sopos", input}),
                 "no report has a label from Sopos (--products); the closest names seen: "
                 "Sophos, Avira");
  EXPECT_EQ(difference(before, snapshot(set)), "");
}

// --- The command line ---

TEST(Import, OptionSpellingsGiveTheSameSet) {
  TempDir temp;
  std::string input = temp.write("one.jsonl", dump_line("1", "[\"A\", \"x\"], [\"B\", \"y\"]"));
  std::vector<std::vector<std::string>> spellings = {
      {"-o", "DIR", "--products", "B,A", "--version-text", "v"},
      {"-oDIR", "--products=B,A", "--version-text=v"},
      {"--output=DIR", "--products", "B,A", "--version-text", "v"},
      {"--output", "DIR", "--products=B,A", "--version-text=v"},
  };
  for (size_t i = 0; i < spellings.size(); ++i) {
    std::string dir = temp.path() + "/set" + std::to_string(i);
    std::vector<std::string> args;
    for (std::string arg : spellings[i]) {
      size_t at = arg.find("DIR");
      if (at != std::string::npos) arg.replace(at, 3, dir);
      args.push_back(arg);
    }
    args.push_back(input);
    Outcome got = run_import(args);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.err.find("nomyx-import: read 1 report from 1 input ("), std::string::npos)
        << got.err;
    EXPECT_NE(got.err.find("wrote 1 line to NOMYX.DAT"), std::string::npos) << got.err;
    EXPECT_EQ(read_file(dir + "/NOMYX.CFG"), "Version: v\r\n|B|A|\r\n");
  }
}

TEST(Import, HelpAndVersionGoToTheStandardOutput) {
  Outcome help = run_import({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: nomyx-import [options] -o DIR REPORT...\n", 0), 0u);
  EXPECT_EQ(run_import({"-h"}).out, help.out);
  Outcome version = run_import({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, std::string("nomyx-import ") + NOMYX_VERSION + "\n");
  Outcome full = run_shell("\"$IMPORT\" --version >/dev/full");
  EXPECT_EQ(full.status, 1);
}

TEST(Import, CommandLineErrors) {
  TempDir temp;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", "a", "-o", "b", "in"}, "-o (--output) is given twice"},
      {{"-oa", "--output=b", "in"}, "-o (--output) is given twice"},
      {{"--output=", "in"}, "--output needs a directory"},
      {{"in", "-o"}, "-o needs a value"},
      {{"--unique=yes", "-o", "a", "in"}, "--unique takes no value"},
      {{"--product=A", "-o", "a", "in"}, "unknown option --product"},
  };
  for (const Case& c : cases) {
    Outcome got = run_import(c.args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "nomyx-import: " + c.message + "; see nomyx-import --help\n");
    EXPECT_EQ(got.out, "");
  }
}

}  // namespace
}  // namespace nomyx_test
