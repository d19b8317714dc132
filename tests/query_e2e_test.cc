// End-to-end tests of nomyx-query: for single fragments its records equal
// what nomyx reports, byte for byte, on generated data sets with flaws; many
// fragments at once give each fragment what nomyx gives it alone; the JSON
// output parses, the CSV output reads back by RFC 4180; bad input is refused
// with its place named, or read as nomyx reads it.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/run.h"

namespace nomyx_test {
namespace {

Outcome run_query(const std::vector<std::string>& args, const std::string& dir,
                  std::optional<std::string> input = std::nullopt) {
  Invocation invocation(args, dir, input);
  invocation.program = NOMYX_QUERY_BINARY;
  return run_nomyx(invocation);
}

Outcome run_search(const std::vector<std::string>& args, const std::string& dir) {
  Invocation invocation(args, dir);
  invocation.program = NOMYX_BINARY;
  return run_nomyx(invocation);
}

const char* const kProducts[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
const char* const kWords[] = {"Troj", "zbot", "Win32", "W32/", "Gen", "Sality", ".",
                              "-",    "A",    "at",    "!",    "^",   "$",      " "};

std::string random_name(std::mt19937* random) {
  std::string name;
  int words = std::uniform_int_distribution<int>(0, 4)(*random);
  for (int i = 0; i < words; ++i) {
    std::string word = kWords[std::uniform_int_distribution<int>(0, 13)(*random)];
    if (std::uniform_int_distribution<int>(0, 2)(*random) == 0)
      for (char& c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    name += word;
  }
  return name;
}

// A data set of 6 products whose lines carry the flaws nomyx-check reports:
// lines past 503 characters, values past 256, too few and too many columns,
// an unclosed last column, LF, CR and LF LF line ends. NOMYX.PRV has the
// same lines after a file column.
struct GeneratedSet {
  TempDir dir;
  std::vector<std::string> fragments;

  explicit GeneratedSet(unsigned seed) {
    std::mt19937 random(seed);
    std::string product_line = "|";
    for (const char* product : kProducts) product_line += std::string(product) + "|";
    dir.write("NOMYX.CFG", "Version: generated\r\n" + product_line + "\r\n");
    std::string dat, prv;
    for (int i = 0; i < 400; ++i) {
      int kind = std::uniform_int_distribution<int>(0, 29)(random);
      int columns = kind == 1 ? 8 : kind == 2 ? 4 : 6;
      std::string line = "|";
      for (int c = 0; c < columns; ++c) line += random_name(&random) + "|";
      if (kind == 3) line += std::string(520, 'x') + "zbot|";
      if (kind == 4) line = "|" + std::string(300, 'y') + "zbot" + line;
      if (kind == 5) line.pop_back();
      static const char* kEnds[] = {"\r\n", "\r\n", "\n", "\r", "\n\n"};
      std::string end = kEnds[std::uniform_int_distribution<int>(0, 4)(random)];
      dat += line + end;
      prv += "|file" + std::to_string(i) + ".exe" + line + end;
    }
    dir.write("NOMYX.DAT", dat);
    dir.write("NOMYX.PRV", prv);
    // Fragments as people type them: pieces of the data, crossing bars too,
    // in other case, with anchors. None begins with "-" or "/", which nomyx
    // would take as an option.
    while (fragments.size() < 30) {
      size_t from = std::uniform_int_distribution<size_t>(0, dat.size() - 1)(random);
      std::string piece = dat.substr(from, std::uniform_int_distribution<size_t>(1, 9)(random));
      if (piece.find_first_of("\r\n") != std::string::npos) continue;
      for (char& c : piece)
        if (std::uniform_int_distribution<int>(0, 1)(random))
          c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      int anchors = std::uniform_int_distribution<int>(0, 4)(random);
      if (anchors == 1) piece = "^" + piece;
      if (anchors == 2) piece += "$";
      if (anchors == 3) piece = "!" + piece + "$";
      if (piece[0] == '-' || piece[0] == '/') continue;
      fragments.push_back(piece);
    }
    fragments.insert(fragments.end(), {"zbot", "^zbot", "ZBOT$", "^$", "^", "nothing at all"});
  }
};

// Option sets, as nomyx takes them and as nomyx-query does.
struct Variant {
  std::vector<std::string> search;
  std::vector<std::string> query;
};
const Variant kVariants[] = {
    {{}, {}},
    {{"-c"}, {"--complete"}},
    {{"-p", "beta"}, {"-p", "beta"}},
    {{"-c", "-p", "ALPHA"}, {"-c", "--product=ALPHA"}},
    {{"-f"}, {"-f"}},
    {{"-f", "-p", "gamma"}, {"-fpgamma"}},
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(QueryE2e, SingleFragmentsGiveWhatNomyxReports) {
  GeneratedSet set(1);
  int found = 0;
  for (const Variant& variant : kVariants) {
    for (const std::string& fragment : set.fragments) {
      Outcome search = run_search(joined(variant.search, {fragment}), set.dir.path());
      Outcome query = run_query(joined(variant.query, {"--", fragment}), set.dir.path());
      ASSERT_EQ(query.out, "==> " + fragment + " <==\n" + search.out) << fragment;
      ASSERT_EQ(query.err, "");
      // nomyx: 1 when found; nomyx-query, as grep: 0.
      ASSERT_EQ(query.status, search.status == 1 ? 0 : 1) << fragment << "\n" << search.err;
      found += search.status;
    }
  }
  EXPECT_GT(found, 60);  // most fragments are found somewhere
}

TEST(QueryE2e, ManyFragmentsAtOnceGiveEachWhatNomyxGivesIt) {
  GeneratedSet set(2);
  std::string list;
  for (const std::string& fragment : set.fragments) list += fragment + "\n";
  std::string list_path = set.dir.write("list.txt", list);
  for (const Variant& variant : kVariants) {
    std::string expected, counts;
    for (const std::string& fragment : set.fragments) {
      Outcome search = run_search(joined(variant.search, {fragment}), set.dir.path());
      expected += "==> " + fragment + " <==\n" + search.out;
      size_t records = 0;
      for (size_t at = search.out.find("\n\n"); at != std::string::npos;
           at = search.out.find("\n\n", at + 1))
        ++records;
      if (!search.out.empty()) ++records;  // the first record's empty line starts the output
      counts += fragment + "\t" + std::to_string(records) + "\n";
    }
    Outcome query = run_query(joined(variant.query, {"--from", list_path}), set.dir.path());
    EXPECT_EQ(query.out, expected);
    EXPECT_EQ(query.status, 0);
    Outcome counted =
        run_query(joined(variant.query, {"--count", "--from=-"}), set.dir.path(), list);
    EXPECT_EQ(counted.out, counts);
  }
}

// A small set whose names hold what the output formats must quote.
struct FormatSet {
  TempDir dir;
  FormatSet() {
    dir.write("NOMYX.CFG", "Version: formats\n|Alpha|Beta, Inc|Gamma \"G\"|\n");
    dir.write("NOMYX.DAT",
              "|Win32/\"Zbot\",A|Troj,Zbot||\r\n"
              "|Other|Zbot.B|caf\xe9 \x1b[1m|\r\n"
              "|None|None|None|\r\n");
  }
};

TEST(QueryE2e, JsonLinesParseBack) {
  FormatSet set;
  Outcome got = run_query({"--json", "zbot", "zbot\",a|troj"}, set.dir.path());
  ASSERT_EQ(got.status, 0) << got.err;
  struct Expected {
    std::string fragment;
    int64_t line;
    std::vector<std::string> names;  // "" for null
  } expected[] = {
      {"zbot", 1, {"Win32/\"Zbot\",A", "Troj,Zbot", ""}},
      {"zbot\",a|troj", 1, {"Win32/\"Zbot\",A", "Troj,Zbot", ""}},
      {"zbot", 2, {"Other", "Zbot.B", "caf\xc3\xa9 \x1b[1m"}},
  };
  const char* titles[] = {"Alpha", "Beta, Inc", "Gamma \"G\""};
  simdjson::dom::parser parser;
  size_t count = 0;
  for (size_t start = 0; start < got.out.size(); ++count) {
    size_t end = got.out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = got.out.substr(start, end - start);
    start = end + 1;
    ASSERT_LT(count, 3u) << line;
    simdjson::dom::element object;
    ASSERT_EQ(simdjson::SUCCESS, parser.parse(line).get(object)) << line;
    std::string_view fragment;
    int64_t number;
    ASSERT_EQ(simdjson::SUCCESS, object["fragment"].get(fragment));
    ASSERT_EQ(simdjson::SUCCESS, object["line"].get(number));
    EXPECT_EQ(expected[count].fragment, fragment);
    EXPECT_EQ(expected[count].line, number);
    simdjson::dom::object names;
    ASSERT_EQ(simdjson::SUCCESS, object["names"].get(names));
    EXPECT_EQ(3u, names.size());
    for (int column = 0; column < 3; ++column) {
      simdjson::dom::element name;
      ASSERT_EQ(simdjson::SUCCESS, names[titles[column]].get(name)) << line;
      if (expected[count].names[column].empty()) {
        EXPECT_TRUE(name.is_null()) << line;
      } else {
        std::string_view text;
        ASSERT_EQ(simdjson::SUCCESS, name.get(text));
        EXPECT_EQ(expected[count].names[column], text);
      }
    }
  }
  EXPECT_EQ(3u, count);
}

TEST(QueryE2e, CsvAndTsvRows) {
  FormatSet set;
  Outcome csv = run_query({"--csv", "zbot\",a|troj", "other"}, set.dir.path());
  EXPECT_EQ(csv.out,
            "fragment,line,Alpha,\"Beta, Inc\",\"Gamma \"\"G\"\"\"\r\n"
            "\"zbot\"\",a|troj\",1,\"Win32/\"\"Zbot\"\",A\",\"Troj,Zbot\",\r\n"
            "other,2,Other,Zbot.B,caf\xe9 \x1b[1m\r\n");
  EXPECT_EQ(csv.status, 0);
  Outcome tsv = run_query({"--tsv", "-f", "zbot"}, set.dir.path());
  EXPECT_EQ(tsv.status, 2);  // no NOMYX.PRV
  tsv = run_query({"--tsv", "--count", "zbot", "a\tb"}, set.dir.path());
  EXPECT_EQ(tsv.out, "fragment\tcount\nzbot\t2\na\\tb\t0\n");
}

TEST(QueryE2e, SummaryAndCount) {
  TempDir dir;
  dir.write("NOMYX.CFG", "Version: s\n|A|Beta|\n");
  dir.write("NOMYX.DAT",
            "|Zbot.1|Troj/Zbot|\n|Zbot.2|Troj/Zbot|\n|Zbot.1|Mal/Zbot|\n|Zbot.1||\n|Other|X|\n");
  Outcome text = run_query({"--summary", "--top", "1", "zbot", "none"}, dir.path());
  EXPECT_EQ(text.out,
            "==> zbot <==\n4 lines\nA    : 3 Zbot.1\nBeta : 2 Troj/Zbot\n"
            "==> none <==\n0 lines\nA    : -\nBeta : -\n");
  EXPECT_EQ(text.status, 0);
  Outcome json = run_query({"-sj", "^zbot.1$"}, dir.path());
  EXPECT_EQ(json.out,
            "{\"fragment\":\"^zbot.1$\",\"lines\":3,\"names\":{\"A\":[{\"name\":\"Zbot.1\","
            "\"count\":3}],\"Beta\":[{\"name\":\"Mal/Zbot\",\"count\":1},{\"name\":"
            "\"Troj/Zbot\",\"count\":1}]}}\n");
  Outcome csv = run_query({"--summary", "--csv", "-n0", "troj"}, dir.path());
  EXPECT_EQ(csv.out,
            "fragment,product,name,count\r\ntroj,A,Zbot.1,1\r\ntroj,A,Zbot.2,1\r\n"
            "troj,Beta,Troj/Zbot,2\r\n");
  Outcome count = run_query({"--count", "--json", "zbot", "-p", "beta", "--", "-x"}, dir.path());
  EXPECT_EQ(count.out, "{\"fragment\":\"zbot\",\"count\":3}\n{\"fragment\":\"-x\",\"count\":0}\n");
  // Fragments searched alike share their matches, and each gets them.
  Outcome alike = run_query({"--summary", "-n1", "zbot.2", "ZBOT.2"}, dir.path());
  EXPECT_EQ(alike.out,
            "==> zbot.2 <==\n1 line\nA    : 1 Zbot.2\nBeta : 1 Troj/Zbot\n"
            "==> ZBOT.2 <==\n1 line\nA    : 1 Zbot.2\nBeta : 1 Troj/Zbot\n");
  Outcome records = run_query({"zbot.2", "other", "ZBOT.2"}, dir.path());
  const std::string record = "\nA    : Zbot.2\nBeta : Troj/Zbot\n";
  EXPECT_EQ(records.out, "==> zbot.2 <==\n" + record +
                             "==> other <==\n\nA    : Other\nBeta : X\n==> ZBOT.2 <==\n" + record);
  Outcome none = run_query({"--count", "nothing"}, dir.path());
  EXPECT_EQ(none.out, "nothing\t0\n");
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.status, 1);
}

TEST(QueryE2e, BadInput) {
  TempDir dir;
  dir.write("NOMYX.CFG", "Version: b\n|Alpha|Beta|AlphaBeta|\n");
  dir.write("nomyx.dat", "|Zbot.A|Troj|x|\r\n|Sality|Zbot|y|\r\n");
  std::string list = dir.write("list.txt", "\r\nzbot\r\n\r\n\nsality\r\n");
  std::string long_list = dir.write("long.txt", "zbot\n\n" + std::string(260, 'a') + "\n");
  std::string nul_list = dir.write("nul.txt", std::string("zbot\na\0b\n", 9));
  TempDir empty;
  TempDir no_data;
  no_data.write("NOMYX.CFG", "Version: b\n|Alpha|\n");
  no_data.write("NOMYX.DAT", "");
  const std::string get_data =
      "nomyx-query: name a data set directory with --data DIR or the environment\n"
      "variable NOMYX, or make a data set from scan reports with nomyx-import\n";
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      // Empty lines are skipped and CR LF ends are taken; the data file is
      // found whatever the case of its name.
      {{"--count", "--from", list}, dir.path(), "zbot\t2\nsality\t1\n", "", 0},
      {{"--count", "--from", long_list},
       dir.path(),
       "",
       "nomyx-query: " + long_list +
           ":3: fragment longer than nomyx searches for (259 characters, 257 with --complete)\n",
       2},
      {{"--count", "--from", nul_list},
       dir.path(),
       "",
       "nomyx-query: " + nul_list + ":2: fragment with a NUL byte\n",
       2},
      {{"--count", "-c", std::string(258, 'b')},
       dir.path(),
       "",
       "nomyx-query: fragment 1 of the command line: fragment longer than nomyx searches for "
       "(259 characters, 257 with --complete)\n",
       2},
      {{"--from", dir.path() + "/missing"},
       dir.path(),
       "",
       "nomyx-query: cannot read the fragment list '" + dir.path() +
           "/missing': No such file or directory\n",
       2},
      {{"zbot"},
       empty.path(),
       "",
       "nomyx-query: Couldn't open configuration file '" + empty.path() + "/nomyx.cfg'.\n" +
           get_data,
       2},
      {{"--data", dir.path(), "-p", "gamma", "zbot"},
       empty.path(),
       "",
       "nomyx-query: Cannot identify product 'gamma', please respecify.\n",
       2},
      {{"-p", "alpha", "zbot"},
       dir.path(),
       "",
       "nomyx-query: 'alpha' is an ambiguous product name.\n",
       2},
      {{"-p", "alpha ", "--count", "zbot"}, dir.path(), "zbot\t1\n", "", 0},
      {{"zbot"},
       no_data.path(),
       "",
       "nomyx-query: Couldn't create mapping to '" + no_data.path() + "/NOMYX.DAT'.\n",
       2},
      {{}, dir.path(), "", "nomyx-query: no fragment given\nTry 'nomyx-query --help'.\n", 2},
      {{"--bogus"},
       dir.path(),
       "",
       "nomyx-query: unknown option '--bogus'\nTry 'nomyx-query --help'.\n",
       2},
  };
  for (const Case& c : cases) {
    Outcome got = run_query(c.args, c.dir);
    std::string what = c.args.empty() ? "(no argument)" : c.args.back();
    EXPECT_EQ(got.out, c.out) << what;
    EXPECT_EQ(got.err, c.err) << what;
    EXPECT_EQ(got.status, c.status) << what;
  }
  Outcome help = run_query({"--help"}, dir.path());
  EXPECT_EQ(help.out.rfind("Usage: nomyx-query", 0), 0u);
  EXPECT_EQ(help.status, 0);
}

// At a terminal: the progress share on the error stream, erased again, and
// control bytes of the data shown as caret pairs; redirected, the records keep
// their bytes.
TEST(QueryE2e, AtATerminal) {
  FormatSet set;
  TempDir out;
  for (bool redirected : {false, true}) {
    ptytest::Launch launch;
    launch.args = {NOMYX_QUERY_BINARY, "other", "zbot"};
    launch.env = {"NOMYX=" + set.dir.path(), "PATH=/usr/bin:/bin"};
    if (redirected) launch.stdout_path = out.path() + "/records.txt";
    ptytest::PtyProcess process(launch);
    ASSERT_EQ("", process.error());
    int status = -1;
    ASSERT_TRUE(process.wait_exit(&status));
    EXPECT_EQ(0, status);
    std::string shown = process.output();
    EXPECT_NE(std::string::npos, shown.find("\rnomyx-query: 100%\r                  \r")) << shown;
    if (redirected) {
      std::ifstream file(launch.stdout_path, std::ios::binary);
      std::string records((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_NE(std::string::npos, records.find("caf\xe9 \x1b[1m\n")) << records;
    } else {
      EXPECT_NE(std::string::npos, shown.find("caf\xe9 ^[[1m\n")) << shown;
      EXPECT_EQ(std::string::npos, shown.find('\x1b')) << shown;
    }
  }
}

}  // namespace
}  // namespace nomyx_test
