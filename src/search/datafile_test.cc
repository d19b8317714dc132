#include "search/datafile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A view of bytes in memory, as if they were the mapped data file.
DataFileView view_of(const char* start, size_t size) {
  DataFileView view = {};
  view.start = start;
  view.end = start + size;
  return view;
}

// Reads every line of data as the scan would, from an in-memory view.
std::vector<std::string> lines_of(const std::string& data) {
  DataFileView view = view_of(data.data(), data.size());
  std::vector<std::string> lines;
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  while (next_data_line(&view, upper, raw) == 0) {
    EXPECT_EQ(strlen(raw), strlen(upper));
    lines.push_back(raw);
  }
  return lines;
}

struct LineEndCase {
  const char* name;
  std::string data;
  std::vector<std::string> lines;
};

// The case as test names and failures show it: its data, escaped.
void PrintTo(const LineEndCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.data);
}

class LineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEndTest, Lines) {
  EXPECT_EQ(GetParam().lines, lines_of(GetParam().data));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineEndTest,
    ::testing::Values(LineEndCase{"CrLf", "A\r\nB\r\n", {"A", "B"}},
                      LineEndCase{"Lf", "A\nB\n", {"A", "B"}},
                      LineEndCase{"Cr", "A\rB\r", {"A", "B"}},
                      LineEndCase{"LfLf", "A\n\nB\n", {"A", "B"}},
                      LineEndCase{"LfCr", "A\n\rB", {"A", "", "B"}},
                      LineEndCase{"CrCr", "A\r\rB", {"A", "", "B"}},
                      LineEndCase{"CrLfCrLf", "A\r\n\r\nB\r\n", {"A", "", "B"}},
                      LineEndCase{"ThreeLf", "A\n\n\nB", {"A", "", "B"}},
                      LineEndCase{"FiveLf", "A\n\n\n\n\nB", {"A", "", "", "B"}},
                      LineEndCase{"NoFinalLineEnd", "A\nB", {"A", "B"}},
                      LineEndCase{"OnlyCrLf", "\r\n", {""}}, LineEndCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(NextDataLine, RawAndFoldedCopies) {
  std::string data = "Ab\xe9z|x\n";
  DataFileView view = view_of(data.data(), data.size());
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  ASSERT_EQ(0, next_data_line(&view, upper, raw));
  EXPECT_STREQ("Ab\xe9z|x", raw);
  EXPECT_STREQ("AB\xe9Z|X", upper);
  // At the end, and at every call after it, the buffers stay as they were.
  EXPECT_EQ(1, next_data_line(&view, upper, raw));
  EXPECT_EQ(1, next_data_line(&view, upper, raw));
  EXPECT_STREQ("Ab\xe9z|x", raw);
}

TEST(NextDataLine, LongLinesAreCutAndNothingIsReadPastTheEnd) {
  std::string exact(kDataLineMax, 'a');
  std::string longer(kDataLineMax + 200, 'b');
  EXPECT_EQ((std::vector<std::string>{exact, std::string(kDataLineMax, 'b'), "c"}),
            lines_of(exact + "\n" + longer + "\r\nc"));

  // The data is placed at the very end of an allocation so that a read past
  // it would be seen by sanitizers and valgrind.
  std::string tail = std::string(600, 'd');
  std::vector<char> buffer(tail.begin(), tail.end());
  DataFileView view = view_of(buffer.data(), buffer.size());
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  ASSERT_EQ(0, next_data_line(&view, upper, raw));
  EXPECT_EQ(std::string(kDataLineMax, 'd'), raw);
  EXPECT_EQ(1, next_data_line(&view, upper, raw));
}

class MappedDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char path[] = "/tmp/nomyx-data-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = path;
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
};

// A file that shrinks while it is mapped must not kill the program: the lost
// pages read as zero bytes and the damage is reported.
TEST_F(MappedDataTest, FileShrinkingDuringTheScanIsSurvived) {
  std::string line = "|Foo|Bar|\n";
  {
    std::ofstream out(path_, std::ios::binary);
    for (int i = 0; i < 100000; ++i) out << line;
  }
  char path[260];
  strcpy(path, path_.c_str());
  DataFileView view;
  ASSERT_EQ(0, open_data_file(path, &view));
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  ASSERT_EQ(0, next_data_line(&view, upper, raw));
  EXPECT_FALSE(plat_mapped_file_damaged());

  ASSERT_EQ(0, truncate(path, 0));
  int lines = 1;
  while (next_data_line(&view, upper, raw) == 0) ++lines;
  EXPECT_TRUE(plat_mapped_file_damaged());
  close_data_file(&view);

  // A new mapping starts undamaged.
  ASSERT_EQ(0, truncate(path, 10));
  ASSERT_EQ(0, open_data_file(path, &view));
  EXPECT_FALSE(plat_mapped_file_damaged());
  close_data_file(&view);
}

}  // namespace
