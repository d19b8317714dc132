#include "import/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seen {
  EngineRegistry registry;
  std::vector<std::string> labels;
  std::vector<std::string> skips;
  std::vector<std::string> hashes;
};

void on_report(void* context, const Report& report) {
  Seen* seen = static_cast<Seen*>(context);
  seen->hashes.push_back(report.hash_text);
  for (const ReportLabel& label : report.labels)
    seen->labels.push_back(report.text.substr(label.offset, label.length));
}

void on_skip(void* context, SkipReason, uint64_t line, const std::string&) {
  static_cast<Seen*>(context)->skips.push_back("line " + std::to_string(line));
}

void on_bytes(void*, uint64_t) {}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/nomyx-input-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override { ASSERT_EQ(0, system(("rm -rf '" + dir_ + "'").c_str())); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // gzip data of the given members, one after the other.
  std::string gzip(const std::vector<std::string>& members) {
    std::string out;
    for (const std::string& member : members) {
      z_stream z{};
      deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
      std::string buffer(deflateBound(&z, member.size()), '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
      z.avail_in = static_cast<uInt>(member.size());
      z.next_out = reinterpret_cast<Bytef*>(&buffer[0]);
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, Z_FINISH);
      buffer.resize(z.total_out);
      deflateEnd(&z);
      out += buffer;
    }
    return out;
  }

  bool read(const std::string& path, Seen* seen, std::string* error, uint64_t* bytes = nullptr,
            const JsonReaderSizes* sizes = nullptr) {
    JsonReader* reader = new_json_reader(&seen->registry);
    if (sizes) set_json_reader_sizes(reader, *sizes);
    ReportHandler handler{seen, on_report, on_skip};
    InputProgress progress{nullptr, on_bytes};
    uint64_t total = 0;
    bool ok = read_input(path, reader, handler, progress, &total, error);
    free_json_reader(reader);
    if (bytes) *bytes = total;
    return ok;
  }

  std::string dir_;
};

std::string dump(const std::string& label) {
  return "{\"av_labels\": [[\"E\", \"" + label + "\"]]}";
}

TEST_F(InputTest, PlainGzipAndJoinedGzipReadTheSame) {
  std::string lines = dump("one") + "\r\n" + dump("two") + "\n";
  std::string more = dump("three") + "\n";
  for (const std::string& bytes :
       {lines + more, gzip({lines + more}), gzip({lines, more}), "\xEF\xBB\xBF" + lines + more}) {
    Seen seen;
    std::string error;
    ASSERT_TRUE(read(write("in", bytes), &seen, &error)) << error;
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"one", "two", "three"}));
  }
}

TEST_F(InputTest, DamagedOrCutGzipAndMissingFilesFail) {
  std::string whole = gzip({dump("one") + "\n"});
  struct Case {
    std::string bytes;
    const char* error;
  } cases[] = {
      {whole.substr(0, whole.size() - 6), "the gzip data ends early"},
      {whole.substr(0, 12) + std::string(40, 'x'), "damaged gzip data"},
  };
  for (const Case& c : cases) {
    Seen seen;
    std::string error;
    EXPECT_FALSE(read(write("bad.gz", c.bytes), &seen, &error));
    EXPECT_EQ(error.substr(0, strlen(c.error)), c.error);
  }
  Seen seen;
  std::string error;
  EXPECT_FALSE(read(dir_ + "/missing.json", &seen, &error));
  EXPECT_EQ(error, "cannot open: No such file or directory");
}

// Line numbers go on across the pieces the input is read in, and a document
// larger than a piece still comes whole.
TEST_F(InputTest, LargeInputKeepsLineNumbersAndLongDocuments) {
  std::string text;
  for (int i = 0; i < 150000; ++i) text += dump("n" + std::to_string(i)) + "\n";  // about 6 MB
  text += "{broken\n";
  std::string huge_label(200, 'h');
  std::string huge = "{\"av_labels\": [";
  for (int i = 0; i < 60000; ++i)
    huge += "[\"E" + std::to_string(i) + "\", \"" + huge_label + "\"],";
  huge += "[\"Last\", \"end\"]]}\n";  // about 13 MB on one line
  text += huge;
  text += "{broken again\n";
  Seen seen;
  std::string error;
  uint64_t bytes;
  ASSERT_TRUE(read(write("big", text), &seen, &error, &bytes)) << error;
  EXPECT_EQ(bytes, text.size());
  EXPECT_EQ(seen.skips, (std::vector<std::string>{"line 150001", "line 150003"}));
  ASSERT_EQ(seen.labels.size(), 150000u + 60001u);
  EXPECT_EQ(seen.labels.back(), "end");
}

// --- Every shape and layout, whole ---

enum Shape { kJsonLines, kOneReport, kArray, kDataList };
enum Layout { kOnePerLine, kPretty, kOneLine, kBare, kCrLf };
enum Transport { kPlain, kGzip, kStdin };

std::string hex_hash(int i) {
  char text[65];
  snprintf(text, sizeof text, "%064x", i);
  return text;
}

// Report i, compact: a label dump or a VirusTotal v2 report, with labels
// whose text holds brackets, braces and an escaped quote.
std::string make_report(int i, int labels) {
  std::string out = "{\"sha256\": \"" + hex_hash(i) + "\", ";
  if (i % 2 == 0) {
    out += "\"av_labels\": [";
    for (int j = 0; j < labels; ++j)
      out += (j ? ", " : "") + std::string("[\"E") + std::to_string(j) + "\", \"L" +
             std::to_string(i) + "{[x]}\\\"" + std::to_string(j) + "\"]";
    out += "]}";
  } else {
    out += "\"scans\": {\"Clean\": {\"detected\": false, \"result\": null}";
    for (int j = 0; j < labels; ++j)
      out += ", \"E" + std::to_string(j) + "\": {\"detected\": true, \"result\": \"L" +
             std::to_string(i) + "/" + std::to_string(j) + "\"}";
    out += "}}";
  }
  return out;
}

// Lays compact JSON out again: a line break after every "{", "[" and ",",
// and before every "}" and "]", indented (pretty) or not (bare).
std::string lay_out(const std::string& compact, Layout layout) {
  if (layout == kOnePerLine || layout == kOneLine) return compact;
  std::string eol = layout == kCrLf ? "\r\n" : "\n";
  bool indent = layout != kBare;
  std::string out;
  int depth = 0;
  bool in_string = false;
  auto new_line = [&] {
    out += eol;
    if (indent) out += std::string(2 * depth, ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (in_string) {
      out += c;
      if (c == '\\') out += compact[++i];
      if (c == '"') in_string = false;
      continue;
    }
    if (c == ' ') continue;
    if (c == '"') in_string = true;
    if (c == '}' || c == ']') {
      --depth;
      new_line();
    }
    out += c;
    if (c == ':') out += ' ';
    if (c == '{' || c == '[') {
      ++depth;
      new_line();
    }
    if (c == ',') new_line();
  }
  return out;
}

// The whole input: count reports of `labels` labels each.
std::string make_input(Shape shape, Layout layout, int count, int labels) {
  std::string eol = layout == kCrLf ? "\r\n" : "\n";
  if (shape == kOneReport) return lay_out(make_report(0, labels), layout) + eol;
  std::string out;
  if (shape == kJsonLines) {
    for (int i = 0; i < count; ++i) out += lay_out(make_report(i, labels), layout) + eol;
    return out;
  }
  std::string between = layout == kOneLine ? ", " : "," + eol;
  std::string open = shape == kArray ? "[" : "{\"meta\": {\"n\": [1, {}]}, \"data\": [";
  std::string close = shape == kArray ? "]" : "], \"links\": {\"next\": \"[{\"}}";
  out = open + (layout == kOneLine ? "" : eol);
  for (int i = 0; i < count; ++i) {
    if (i) out += between;
    out += lay_out(make_report(i, labels), layout);
  }
  out += (layout == kOneLine ? "" : eol) + close + eol;
  return out;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Each shape in each layout, plain, gzip or on the standard input, small and
// larger than the batch, the buffer and the pieces read from the stream: every
// report comes once, in order, with all its labels, and nothing is skipped.
// The expected counts come from the text itself: each report has one
// "sha256" key and each label begins with L.
TEST_F(InputTest, EveryShapeAndLayoutIsReadWhole) {
  const Shape shapes[] = {kJsonLines, kOneReport, kArray, kDataList};
  const Layout layouts[] = {kOnePerLine, kPretty, kOneLine, kBare, kCrLf};
  const Transport transports[] = {kPlain, kGzip, kStdin};
  // Small sizes, so that the larger inputs cross every edge many times.
  const JsonReaderSizes small{2048, 512, 64 << 10, 4096};
  struct Size {
    int count;
    int labels;
  } sizes[] = {{3, 2}, {300, 7}};
  for (Shape shape : shapes) {
    for (Layout layout : layouts) {
      if (layout == kOnePerLine && shape == kOneReport) continue;
      for (const Size& size : sizes) {
        int labels = shape == kOneReport ? size.count : size.labels;
        std::string text = make_input(shape, layout, size.count, labels);
        size_t reports = count_of(text, "\"sha256\"");
        size_t label_count = count_of(text, "\"L");
        for (Transport transport : transports) {
          std::string path = write("in", transport == kGzip ? gzip({text}) : text);
          SCOPED_TRACE("shape " + std::to_string(shape) + " layout " + std::to_string(layout) +
                       " reports " + std::to_string(reports) + " transport " +
                       std::to_string(transport));
          int saved_stdin = -1;
          if (transport == kStdin) {
            saved_stdin = dup(0);
            int fd = open(path.c_str(), O_RDONLY);
            dup2(fd, 0);
            close(fd);
            path = "-";
          }
          Seen seen;
          std::string error;
          bool ok = read(path, &seen, &error, nullptr, &small);
          if (saved_stdin >= 0) {
            dup2(saved_stdin, 0);
            close(saved_stdin);
          }
          ASSERT_TRUE(ok) << error;
          EXPECT_TRUE(seen.skips.empty()) << seen.skips[0];
          ASSERT_EQ(seen.hashes.size(), reports);
          for (size_t i = 0; i < reports; ++i) ASSERT_EQ(seen.hashes[i], hex_hash(int(i)));
          EXPECT_EQ(seen.labels.size(), label_count);
        }
      }
    }
  }
}

// At the real sizes: arrays and lists just over the buffer, one report per
// line (this lost all but one report before).
TEST_F(InputTest, ListsOverTheBufferAreReadWhole) {
  JsonReader* reader = new_json_reader(nullptr);
  size_t window = json_reader_sizes(reader).window;
  free_json_reader(reader);
  for (Shape shape : {kArray, kDataList}) {
    int count = static_cast<int>((window + (window >> 4)) / make_report(0, 20).size()) + 1;
    std::string text = make_input(shape, kOnePerLine, count, 20);
    ASSERT_GT(text.size(), window);
    Seen seen;
    std::string error;
    ASSERT_TRUE(read(write("big", text), &seen, &error)) << error;
    EXPECT_TRUE(seen.skips.empty());
    EXPECT_EQ(seen.hashes.size(), count_of(text, "\"sha256\""));
    EXPECT_EQ(seen.labels.size(), count_of(text, "\"L"));
  }
}

// Memory stays bounded whatever the input: a report over the limit ends the
// reading with its line named, never as a skipped report; a long run of bytes
// that cannot begin JSON (a gzip bomb of zeros) is passed over as one broken
// document; a single-line array of many reports is read whole.
TEST_F(InputTest, AReportOverTheLimitEndsTheReading) {
  const JsonReaderSizes small{2048, 512, 4096, 1024};
  const std::string good = dump("x") + "\n";
  std::string big_labels = "{\"av_labels\": [";
  for (int i = 0; i < 300; ++i) big_labels += "[\"E" + std::to_string(i) + "\", \"label\"], ";
  big_labels += "[\"Last\", \"end\"]]}";
  struct Case {
    std::string bytes;
    const char* error;  // empty: read, with these skips
    std::vector<std::string> skips;
    const char* what;
  } cases[] = {
      {good + good + big_labels + "\n" + good,
       "line 3: a report larger than 4 KB, the most one report may take",
       {},
       "a long line"},
      {"[\n" + dump("x") + ",\n" + big_labels + "\n]\n",
       "line 3: a report larger than 4 KB, the most one report may take",
       {},
       "an element"},
      {good + "\"" + std::string(100000, 's'),
       "line 2: a report larger than 4 KB, the most one report may take",
       {},
       "an endless string"},
      {good + std::string(100000, '7'),
       "line 2: a report larger than 4 KB, the most one report may take",
       {},
       "an endless number"},
      {gzip({good + std::string(3 << 20, '\0') + "\n" + good}), "", {"line 2"}, "zeros"},
      {good + "{\"a\": [\n" + std::string(3000, ' ') + "\n{\"b\": 1\n" + std::string(3000, ' ') +
           "\n" + good,
       "",
       {"line 2", "line 4"},
       "a broken document over the limit"},
  };
  for (const Case& c : cases) {
    Seen seen;
    std::string error;
    bool ok = read(write("in", c.bytes), &seen, &error, nullptr, &small);
    EXPECT_EQ(ok, !*c.error) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (ok) {
      EXPECT_EQ(seen.skips, c.skips) << c.what;
      EXPECT_EQ(seen.labels.size(), 2u) << c.what;
    }
  }
}

}  // namespace
