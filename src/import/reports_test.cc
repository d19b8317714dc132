#include "import/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Found {
  std::string file;    // name, else hash
  std::string labels;  // engine=label;... in the report's order
  HashKind hash_kind;
};

struct Collector {
  EngineRegistry registry;
  std::vector<Found> reports;
  std::vector<std::string> skips;  // "bad:LINE" or "unknown:LINE"
};

void collect_report(void* context, const Report& report) {
  Collector* collector = static_cast<Collector*>(context);
  Found found{report.name.empty() ? report.hash_text : report.name, "", report.hash_kind};
  for (const ReportLabel& label : report.labels) {
    found.labels += collector->registry.engines[label.engine].name + "=";
    found.labels += label.length == kLabelTooLong ? "<too long>"
                                                  : report.text.substr(label.offset, label.length);
    found.labels += ";";
  }
  collector->reports.push_back(found);
}

void collect_skip(void* context, SkipReason reason, uint64_t line, const std::string&) {
  static_cast<Collector*>(context)->skips.push_back((reason == kSkipBadJson ? "bad:" : "unknown:") +
                                                    std::to_string(line));
}

// Reads text as one whole input; returns the bytes the reader was done with.
size_t read_all(Collector* collector, const std::string& text, bool at_end = true,
                const JsonReaderSizes* sizes = nullptr) {
  std::string padded = text + std::string(kJsonPadding, ' ');
  JsonReader* reader = new_json_reader(&collector->registry);
  if (sizes) set_json_reader_sizes(reader, *sizes);
  ReportHandler handler{collector, collect_report, collect_skip};
  std::string error;
  size_t done = read_json_region(reader, padded.data(), text.size(), at_end, 1, handler, &error);
  EXPECT_EQ(error, "");
  free_json_reader(reader);
  return done;
}

const std::string kSha256Text = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kSha1Text = "1111111111111111111111111111111111111111";
const std::string kMd5Text = "5555555555555555555555555555555F";

TEST(Formats, EachOfTheFourIsRecognisedByItsKeys) {
  Collector c;
  read_all(&c,
           // label dump
           "{\"md5\": \"" + kMd5Text + "\", \"sha256\": \"" + kSha256Text +
               "\", \"av_labels\": [[\"Sophos\", \"Troj/A\"], [\"AntiVir\", \"TR/B\"]]}\n"
               // VirusTotal v2: result null when not detected
               "{\"sha1\": \"" +
               kSha1Text +
               "\", \"submission_names\": [\"a.exe\", \"b.exe\"], \"scans\": {\"Sophos\": "
               "{\"detected\": true, \"result\": \"Troj/C\"}, \"ClamAV\": {\"detected\": false, "
               "\"result\": null}}}\n"
               // VirusTotal v3
               "{\"data\": {\"id\": \"" +
               kSha256Text +
               "\", \"attributes\": {\"names\": [\"x.doc\"], \"meaningful_name\": \"y.doc\", "
               "\"last_analysis_results\": {\"Avira\": {\"category\": \"malicious\", \"result\": "
               "\"TR/D\"}, \"APEX\": {\"result\": null}}}}}\n"
               // MetaDefender: threat_found empty when none
               "{\"file_info\": {\"display_name\": \"z.bin\", \"md5\": \"" +
               kMd5Text +
               "\"}, \"scan_results\": {\"scan_details\": {\"Ahnlab\": {\"threat_found\": "
               "\"Malware/E\"}, \"ClamAV\": {\"threat_found\": \"\"}}}}\n");
  ASSERT_EQ(c.reports.size(), 4u);
  EXPECT_TRUE(c.skips.empty());
  EXPECT_EQ(c.reports[0].labels, "Sophos=Troj/A;Avira=TR/B;");
  EXPECT_EQ(c.reports[0].file, kSha256Text);
  EXPECT_EQ(c.reports[0].hash_kind, kSha256);
  EXPECT_EQ(c.reports[1].labels, "Sophos=Troj/C;");
  EXPECT_EQ(c.reports[1].file, "a.exe");
  EXPECT_EQ(c.reports[2].labels, "Avira=TR/D;");
  EXPECT_EQ(c.reports[2].file, "y.doc");  // the meaningful name wins over names
  EXPECT_EQ(c.reports[2].hash_kind, kSha256);
  EXPECT_EQ(c.reports[3].labels, "AhnLab-V3=Malware/E;");
  EXPECT_EQ(c.reports[3].file, "z.bin");
  EXPECT_EQ(c.reports[3].hash_kind, kMd5);
}

TEST(Formats, ReportsComeAsLinesArraysOrDataLists) {
  const std::string dump = "{\"av_labels\": [[\"A\", \"x\"]]}";
  Collector c;
  read_all(&c, "[" + dump + ", " + dump + "]\n" + "{\"data\": [" + dump +
                   ", {\"attributes\": {\"last_analysis_results\": "
                   "{\"B\": {\"result\": \"y\"}}}}], \"links\": {}}\n" +
                   "  {\n    \"av_labels\": [\n      [\"C\", \"z\"]\n    ]\n  }\n");
  ASSERT_EQ(c.reports.size(), 5u);
  EXPECT_EQ(c.reports[3].labels, "B=y;");
  EXPECT_EQ(c.reports[4].labels, "C=z;");
  EXPECT_TRUE(c.skips.empty());
}

TEST(Formats, UnknownObjectsAndScalarsAreSkippedWithTheirLine) {
  Collector c;
  read_all(&c,
           "\"a string\\n\"\n{\"av_labels\": [[\"A\", \"x\"]]}\n{\"something\": 1}\n42\n"
           "[{\"av_labels\": []}, 7]\ntrue\nnull\n");
  EXPECT_EQ(c.reports.size(), 2u);  // the empty dump is a report without labels
  EXPECT_EQ(c.skips, (std::vector<std::string>{"unknown:1", "unknown:3", "unknown:4", "unknown:5",
                                               "unknown:6", "unknown:7"}));
}

TEST(Labels, NewNameWinsOverOldAndFirstWinsOtherwise) {
  Collector c;
  read_all(
      &c,
      "{\"av_labels\": [[\"AntiVir\", \"old\"], [\"Avira\", \"new\"]]}\n"
      "{\"av_labels\": [[\"Avira\", \"new\"], [\"AntiVir\", \"old\"]]}\n"
      "{\"av_labels\": [[\"Avira\", \"first\"], [\"avira\", \"second\"]]}\n"
      "{\"av_labels\": [[\"Avira\", \" \"], [\"Sophos\", null], [5, \"x\"], [\"Kaspersky\"]]}\n");
  ASSERT_EQ(c.reports.size(), 4u);
  EXPECT_EQ(c.reports[0].labels, "Avira=new;");
  EXPECT_EQ(c.reports[1].labels, "Avira=new;");
  EXPECT_EQ(c.reports[2].labels, "Avira=first;");
  EXPECT_EQ(c.reports[3].labels, "");
}

TEST(Labels, CleanedAndTooLongOnesMarked) {
  Collector c;
  std::string long_label(300, 'L');
  read_all(&c, "{\"av_labels\": [[\"A\", \"x|y\\r\\nz\\u0000w\"], [\"B\", \"" + long_label +
                   "\"], [\"C\", \"" + std::string(256, 'k') + "\"], [\"D|E\", \"ok\"]]}\n");
  ASSERT_EQ(c.reports.size(), 1u);
  EXPECT_EQ(c.reports[0].labels, "A=x y z w;B=<too long>;C=" + std::string(256, 'k') + ";D E=ok;");
}

TEST(Hashes, TheStrongestWellFormedHashIsTaken) {
  Collector c;
  read_all(&c, "{\"md5\": \"" + kMd5Text + "\", \"sha1\": \"" + kSha1Text +
                   "\", \"av_labels\": []}\n" + "{\"sha256\": \"not-a-hash\", \"md5\": \"" +
                   kMd5Text + "\", \"av_labels\": []}\n" + "{\"av_labels\": []}\n");
  ASSERT_EQ(c.reports.size(), 3u);
  EXPECT_EQ(c.reports[0].hash_kind, kSha1);
  EXPECT_EQ(c.reports[0].file, kSha1Text);
  EXPECT_EQ(c.reports[1].hash_kind, kMd5);
  EXPECT_EQ(c.reports[1].file, "5555555555555555555555555555555f");  // in lower case
  EXPECT_EQ(c.reports[2].hash_kind, kNoHash);
}

// A broken line costs that line only; the reports around it are read, and the
// line numbers count from the region's first line.
TEST(BadJson, OneBrokenDocumentCostsOneReport) {
  const std::string good = "{\"av_labels\": [[\"A\", \"x\"]]}\n";
  struct Case {
    std::string broken;
    const char* what;
  } cases[] = {
      {"{\"av_labels\": [[\"A\", \"x\"]\n", "unclosed array"},
      {"{\"av_labels\": [[\"A\", \"x\n", "unclosed string"},
      {"not json at all\n", "text"},
      {"{\"av_labels\": [[\"A\" \"x\"]]}\n", "missing comma"},
      {"{\"av_labels\": [[\"A\", \"\xff\"]]}\n", "bad UTF-8"},
      {"}}\n", "closing brackets"},
      // Found by fuzzing: simdjson made a string document of part of it.
      {"{\"\":\"\",\"av_labels\":[[\"\",\"\":\"\"r\n", "a pair cut short"},
  };
  for (const Case& k : cases) {
    Collector c;
    read_all(&c, good + good + k.broken + good);
    EXPECT_EQ(c.reports.size(), 3u) << k.what;
    EXPECT_EQ(c.skips, (std::vector<std::string>{"bad:3"})) << k.what;
  }
}

// Read on demand, the values of keys no format uses are passed over
// unchecked: a broken document without a known key is still bad JSON, not one
// of no known format, however the input is cut (found by fuzzing).
TEST(BadJson, ABrokenDocumentIsNeverOfNoKnownFormat) {
  const std::string good = "{\"av_labels\": [[\"A\", \"x\"]]}\n";
  const std::string broken = "{\n  \"names\": [\n    \"a{\"data\": [d\"\n  }\n";
  const std::string unknown = "{\"names\": [\"a\"]}\n";
  const JsonReaderSizes small{96, 32, 1 << 20, 256};
  for (const JsonReaderSizes* sizes : {static_cast<const JsonReaderSizes*>(nullptr), &small}) {
    Collector c;
    read_all(&c, good + broken + good + unknown + good, true, sizes);
    EXPECT_EQ(c.reports.size(), 3u);
    EXPECT_EQ(c.skips, (std::vector<std::string>{"bad:2", "unknown:7"})) << (sizes != nullptr);
  }
}

TEST(BadJson, AnUnfinishedDocumentWaitsForMoreInputUnlessAtTheEnd) {
  const std::string good = "{\"av_labels\": [[\"A\", \"x\"]]}\n";
  const std::string start = "{\"av_labels\": [[\"A\",\n";
  Collector waiting;
  EXPECT_EQ(read_all(&waiting, good + start, false), good.size());
  EXPECT_EQ(waiting.reports.size(), 1u);
  EXPECT_TRUE(waiting.skips.empty());

  Collector ended;
  EXPECT_EQ(read_all(&ended, good + start, true), good.size() + start.size());
  EXPECT_EQ(ended.skips, (std::vector<std::string>{"bad:2"}));

  // The same when the unfinished document is longer than a stream's batch.
  const JsonReaderSizes small{96, 32, 1 << 20, 256};
  Collector long_one;
  const std::string near_batch = "{\"av_labels\": [[\"A\", \"" + std::string(70, 'x') + "\"]]}\n";
  read_all(&long_one,
           good + near_batch + "{\"av_labels\": [[\"A\", \"" + std::string(300, 'x') + "\"], [",
           true, &small);
  EXPECT_EQ(long_one.reports.size(), 2u);
  EXPECT_EQ(long_one.skips, (std::vector<std::string>{"bad:3"}));

  // A pretty-printed document after a broken line is still read whole.
  Collector pretty;
  read_all(&pretty,
           good + "{\"broken\": \n" + "{\n  \"av_labels\": [\n    [\"B\", \"y\"]\n  ]\n}\n");
  EXPECT_EQ(pretty.skips, (std::vector<std::string>{"bad:2"}));
  ASSERT_EQ(pretty.reports.size(), 2u);
  EXPECT_EQ(pretty.reports[1].labels, "B=y;");
}

// Inside arrays and lists a broken element costs that element; reading goes
// on at the next line that begins with "{" or "[", still in the list.
TEST(BadJson, ABrokenElementCostsOneReport) {
  const std::string good = "{\"av_labels\": [[\"A\", \"x\"]]}";
  const std::string bad = "{\"av_labels\": [[\"A\", ";
  struct Case {
    std::string text;
    size_t reports;
    std::vector<std::string> skips;
    const char* what;
  } cases[] = {
      {"[\n" + good + ",\n" + bad + "\n" + good + ",\n" + good + "\n]\n",
       3,
       {"bad:3"},
       "one per line"},
      {"{\"data\": [\n" + good + ",\n" + bad + "\n" + good + "\n]}\n" + good + "\n",
       3,
       {"bad:3"},
       "data list, then a line"},
      {"[" + good + ", " + bad + good + ", " + good + "]\n" + good + "\n",
       2,
       {"bad:1"},
       "one line: the rest of it is lost"},
      {"[\n" + good + "\n" + good + "\n]\n", 1, {"bad:3"}, "a missing comma"},
      {"[\n" + good + ",\n" + good + ",\n", 2, {"bad:4"}, "no end"},
      {"[\n" + good + ",\n" + bad + "\n" + good + "\n" + good + "\n",
       3,
       {"bad:3"},
       "a broken array, then lines"},
      {"[\n" + good + ",\n7,\n[1]\n]\n", 1, {"unknown:3", "unknown:4"}, "not objects"},
      {"[" + good + "] " + good + "\n" + good + "\n", 2, {"bad:1"}, "two documents on a line"},
  };
  // Small sizes: the same at any batch or buffer size.
  const JsonReaderSizes small{128, 64, 1 << 20, 256};
  for (const Case& k : cases) {
    for (const JsonReaderSizes* sizes : {static_cast<const JsonReaderSizes*>(nullptr), &small}) {
      Collector c;
      read_all(&c, k.text, true, sizes);
      EXPECT_EQ(c.reports.size(), k.reports) << k.what;
      EXPECT_EQ(c.skips, k.skips) << k.what;
    }
  }
}

// A broken element (a value followed by a colon), with a stray "}" after it
// that balances its brackets: skipped as bad JSON, whether the region ends
// right after it or goes on.
TEST(BadJson, ABrokenElementDoesNotDependOnWhatFollowsIt) {
  const std::string element =
      "{\"scan_results\": {\"scan_details\": {\"A\": \"{x\": \"\"}, "
      "\"B\": {\"threat_found\": \"y\"}}}}";
  const std::string text = "{\"data\": [\n" + element + "}\n]}\n";
  const size_t cut = text.find(element) + element.size();
  for (size_t region_end : {text.size(), cut}) {
    Collector c;
    JsonReader* reader = new_json_reader(&c.registry);
    ReportHandler handler{&c, collect_report, collect_skip};
    std::string error;
    size_t fed = 0;
    uint64_t line = 1;
    for (size_t end : {region_end, text.size()}) {
      std::string padded = text.substr(fed, end - fed) + std::string(kJsonPadding, ' ');
      size_t done = read_json_region(reader, padded.data(), end - fed, end == text.size(), line,
                                     handler, &error);
      for (size_t i = fed; i < fed + done; ++i) line += text[i] == '\n';
      fed += done;
    }
    free_json_reader(reader);
    EXPECT_EQ(error, "");
    EXPECT_EQ(fed, text.size());
    EXPECT_TRUE(c.reports.empty()) << "region ends at " << region_end;
    EXPECT_EQ(c.skips, (std::vector<std::string>{"bad:2"})) << "region ends at " << region_end;
  }
}

// Each of many broken documents is reported once, with its line; the lines
// that never close are not read again and again.
TEST(BadJson, ManyBrokenDocumentsAreEachReportedOnce) {
  const std::string good = "{\"av_labels\": [[\"A\", \"x\"]]}\n";
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    text += "{\"av_labels\":[\n x\n";
    expected.push_back("bad:" + std::to_string(3 * i + 1));
    text += good;
  }
  Collector c;
  read_all(&c, text);
  EXPECT_EQ(c.reports.size(), 200u);
  EXPECT_EQ(c.skips, expected);
}

}  // namespace
