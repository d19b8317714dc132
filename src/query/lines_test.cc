// The line counter, the line bounds and the line copy against the search
// program's line reader, on many generated inputs: each line the reader
// delivers must start where the counter says line n starts, and be copied
// byte for byte the same.
#include "query/lines.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/datafile.h"

namespace {

// The bytes at the very end of a readable region, with an unreadable page
// right after them, so that a read past the end faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() + page - 1) / page * page + page;
    base_ = static_cast<char*>(
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + size_ - page, page, PROT_NONE);
    start_ = base_ + size_ - page - bytes.size();
    memcpy(start_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() { munmap(base_, size_); }
  const char* start() const { return start_; }

 private:
  char* base_;
  char* start_;
  size_t size_;
};

std::string random_data(std::mt19937* random) {
  // Mostly text, with every kind of line end and runs of them, now and then a
  // line past the reader's limit, a NUL or a byte above 127.
  static const char kBytes[] = "aZz|. \r\n\n\r\x00\xe9";
  std::uniform_int_distribution<int> kind(0, 9);
  std::string data;
  int lines = std::uniform_int_distribution<int>(0, 40)(*random);
  for (int i = 0; i < lines; ++i) {
    int length = kind(*random) == 0 ? std::uniform_int_distribution<int>(480, 700)(*random)
                                    : std::uniform_int_distribution<int>(0, 90)(*random);
    for (int k = 0; k < length; ++k) {
      int pick = std::uniform_int_distribution<int>(0, 60)(*random);
      data.push_back(pick < static_cast<int>(sizeof kBytes) - 1
                         ? kBytes[pick]
                         : static_cast<char>('a' + pick % 26));
    }
    static const char* kEnds[] = {"\r\n", "\n", "\r", "\n\n", "\n\r", "\r\r", "\n\n\n", ""};
    data += kEnds[std::uniform_int_distribution<int>(0, 7)(*random)];
  }
  return data;
}

TEST(QueryLines, CounterBoundsAndCopyAgreeWithTheReader) {
  std::mt19937 random(19);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = random_data(&random);
    GuardedBytes guarded(bytes);
    const char* start = guarded.start();
    const char* end = start + bytes.size();

    DataFileView view = {};
    view.start = start;
    view.end = end;
    char raw[kDataLineBufferSize], upper[kDataLineBufferSize];
    char copy_raw[kDataLineBufferSize], copy_upper[kDataLineBufferSize];
    LineCounter counter;
    line_counter_begin(&counter, start);
    int64_t number = 0;
    for (;;) {
      const char* line = view.cursor ? view.cursor : start;
      if (next_data_line(&view, upper, raw)) break;
      ++number;
      line_counter_advance(&counter, line);
      ASSERT_EQ(number, counter.line_ends + 1) << "round " << round << " line " << number;
      copy_data_line(line, end, copy_upper, copy_raw);
      ASSERT_STREQ(raw, copy_raw);
      ASSERT_EQ(0, memcmp(upper, copy_upper, strlen(raw) + 1));
      // Every byte of the line finds the line's bounds.
      const char* line_end = line_end_of(line, end);
      ASSERT_TRUE(line_end == end || *line_end == '\r' || *line_end == '\n');
      for (const char* at = line; at < line_end; ++at) {
        ASSERT_EQ(line, line_begin_of(start, at));
        ASSERT_EQ(line_end, line_end_of(at, end));
      }
    }
  }
}

TEST(QueryLines, LineEndRunsAsTheReaderTakesThem) {
  struct Case {
    const char* data;
    int64_t line_ends;
  } cases[] = {
      {"A\r\nB", 1}, {"A\n\nB", 1},     {"A\n\n\nB", 2}, {"A\n\rB", 2},
      {"A\r\rB", 2}, {"A\r\n\r\nB", 2}, {"\r\n", 1},     {"A\n\n\n\n\nB", 3},
  };
  for (const Case& c : cases) {
    LineCounter counter;
    line_counter_begin(&counter, c.data);
    line_counter_advance(&counter, c.data + strlen(c.data) - 1);
    EXPECT_EQ(c.line_ends, counter.line_ends) << c.data;
  }
  // The same over a block of 64 bytes and more, where runs of LF cross the
  // block's edge.
  std::string data = std::string(63, 'x') + "\n\n\n" + std::string(70, 'y') + "\r\n\n";
  LineCounter counter;
  line_counter_begin(&counter, data.data());
  line_counter_advance(&counter, data.data() + data.size());
  EXPECT_EQ(4, counter.line_ends);
}

}  // namespace
