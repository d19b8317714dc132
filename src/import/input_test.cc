#include "import/input.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seen {
  EngineRegistry registry;
  std::vector<std::string> labels;
  std::vector<std::string> skips;
};

void on_report(void* context, const Report& report) {
  Seen* seen = static_cast<Seen*>(context);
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

  bool read(const std::string& path, Seen* seen, std::string* error, uint64_t* bytes = nullptr) {
    JsonReader* reader = new_json_reader(&seen->registry);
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

}  // namespace
