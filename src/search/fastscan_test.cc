// The fast scan against the plain reader and line test: both must find the
// same lines, deliver the same raw lines, place the progress points at the
// same lines and count the same number of lines, whatever the bytes.
#include "search/fastscan.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

struct Event {
  ScanEventKind kind;
  int64_t line;
  std::string raw;  // for a match: the line as delivered for the split
  bool operator==(const Event& other) const {
    return kind == other.kind && line == other.line && raw == other.raw;
  }
};

std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << (event.kind == kScanProgress ? "progress " : "match ") << event.line << " '"
             << event.raw << "'";
}

std::string folded(std::string text) {
  for (char& c : text) c = static_cast<char>(fold_char(static_cast<unsigned char>(c)));
  return text;
}

SearchSpec spec_for(const std::string& pattern) {
  SearchSpec search = {};
  strcpy(search.pattern, pattern.c_str());
  strcpy(search.text, pattern.c_str());
  return search;
}

// The scan as the plain reader does it: every line copied, folded and tested.
std::vector<Event> reference_events(const SearchSpec& search, const char* data, size_t size,
                                    int64_t* lines) {
  DataFileView view = {};
  view.start = data;
  view.end = data + size;
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  std::vector<Event> events;
  int64_t line = 0;
  for (; next_data_line(&view, upper, raw) == 0; ++line) {
    if (line % kScanProgressInterval == 0) events.push_back({kScanProgress, line, ""});
    if (line_matches(&search, upper)) events.push_back({kScanMatch, line, raw});
  }
  *lines = line;
  return events;
}

std::vector<Event> fast_events(const SearchSpec& search, const char* data, size_t size,
                               ScanKernel kernel, uint64_t window, int64_t* lines) {
  FastScan scan;
  fast_scan_begin(&scan, &search, data, data + size, kernel);
  fast_scan_set_window(&scan, window);
  std::vector<Event> events;
  uint64_t last_window = 0;
  ScanEvent event;
  while (fast_scan_next(&scan, &event) != kScanEnd) {
    if (event.kind == kScanWindow) {
      EXPECT_GT(event.offset, last_window);
      EXPECT_LE(event.offset, size);
      last_window = event.offset;
      continue;
    }
    events.push_back({event.kind, event.line, event.kind == kScanMatch ? scan.raw : ""});
    if (event.kind == kScanMatch) {
      EXPECT_EQ(std::string(scan.upper), folded(scan.raw));
    }
  }
  *lines = event.line;
  // The end is final.
  EXPECT_EQ(kScanEnd, fast_scan_next(&scan, &event));
  EXPECT_EQ(*lines, event.line);
  return events;
}

// Bytes placed so that they end where an inaccessible page begins: a read
// past the end of the data stops the test with a fault, as a read past the
// end of a mapped file of whole pages would.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& data) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t data_pages = (data.size() + page - 1) / page;
    length_ = (data_pages + 1) * page;
    void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(MAP_FAILED, base);
    base_ = static_cast<char*>(base);
    EXPECT_EQ(0, mprotect(base_ + data_pages * page, page, PROT_NONE));
    start_ = base_ + data_pages * page - data.size();
    memcpy(start_, data.data(), data.size());
  }
  ~GuardedBytes() { munmap(base_, length_); }
  const char* start() const { return start_; }

 private:
  char* base_;
  char* start_;
  size_t length_;
};

std::vector<ScanKernel> kernels() {
  std::vector<ScanKernel> list;
  for (ScanKernel kernel : {kScanKernelPortable, kScanKernelSse2, kScanKernelAvx2})
    if (fast_scan_kernel_available(kernel)) list.push_back(kernel);
  return list;
}

// Compares the fast scan, with every kernel, with the reference on data.
void expect_same_as_reference(const std::string& pattern, const std::string& data,
                              uint64_t window = 0) {
  SearchSpec search = spec_for(pattern);
  GuardedBytes bytes(data);
  int64_t expected_lines = 0;
  std::vector<Event> expected =
      reference_events(search, bytes.start(), data.size(), &expected_lines);
  for (ScanKernel kernel : kernels()) {
    SCOPED_TRACE("kernel " + std::to_string(kernel));
    int64_t lines = -1;
    std::vector<Event> got =
        fast_events(search, bytes.start(), data.size(), kernel, window, &lines);
    size_t same = 0;
    while (same < expected.size() && same < got.size() && expected[same] == got[same]) ++same;
    if (same < expected.size() || same < got.size()) {
      ADD_FAILURE() << "event " << same << " of " << expected.size() << ": expected "
                    << (same < expected.size() ? ::testing::PrintToString(expected[same]) : "none")
                    << ", got "
                    << (same < got.size() ? ::testing::PrintToString(got[same]) : "none");
    }
    EXPECT_EQ(expected_lines, lines);
  }
}

std::string text_of(size_t length, char fill) {
  return std::string(length, fill);
}

std::string lines_of(const std::string& line, int count, const std::string& end) {
  std::string data;
  for (int i = 0; i < count; ++i) data += line + end;
  return data;
}

struct FixedCase {
  const char* name;
  std::string pattern;
  std::string data;
};

void PrintTo(const FixedCase& c, std::ostream* out) {
  *out << c.name;
}

class FastScanFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FastScanFixed, SameAsReference) {
  expect_same_as_reference(GetParam().pattern, GetParam().data);
}

const std::string kLine503 = "|" + text_of(501, 'x') + "|";

INSTANTIATE_TEST_SUITE_P(
    Table, FastScanFixed,
    ::testing::Values(
        FixedCase{"MatchAtFirstAndLastByte", "ZB", "zb|x\r\n|y|zB"},
        FixedCase{"OnlyTheLastByteMatches", "Q", text_of(200, 'a') + "q"},
        FixedCase{"WholePageEndsAtTheGuard", "END", text_of(4093, 'a') + "end"},
        FixedCase{"LineEndsAroundChunkEdges", "A",
                  text_of(63, 'a') + "\r\n" + text_of(61, 'b') + "\n\n" + text_of(62, 'a') + "\r" +
                      "\n" + text_of(63, 'c') + "\n\n\n" + "a\n\r\r"},
        FixedCase{"CrLfSplitAcrossChunks", "B", text_of(63, 'b') + "\r\nb" + text_of(64, 'a')},
        FixedCase{"LineFeedRunsOfEveryLength", "X",
                  "x\nx\n\nx\n\n\nx\n\n\n\nx\n\n\n\n\nx\r\n\n\nx\n\r\n\rx"},
        FixedCase{"FragmentBeforeAcrossAndAfterTheCut", "ABC",
                  text_of(500, 'x') + "abc\n" + text_of(501, 'x') + "abc\n" + text_of(502, 'x') +
                      "abc\n" + text_of(503, 'x') + "abc\n" + text_of(600, 'x') + "abc\r\n"},
        FixedCase{"LineOfExactly503", "|", kLine503 + "\r\n" + kLine503},
        FixedCase{"NulHidesTheRestOfTheLine", "FOO",
                  std::string("foo\0foo\n\0foo\nba\0\r\nfoo", 21)},
        FixedCase{"HighBytesCompareOnlyWithThemselves", "\xe9Z", "\xe9z\n\xc9z\n\xe9Z\r\n\x89z\n"},
        FixedCase{"PatternSpansABar", "A|B", "|xa|by|\r\n|xa|\r\n|by|\r\n|A|B|"},
        FixedCase{"OverlappingRepeats", "AAA", "aaaaa\naaa\naa\na\naaaaaaa"},
        FixedCase{"EmptyPatternMatchesEveryLine", "", "a\n\nb\r\n\r\n\rc\n\n\nd"},
        FixedCase{"PatternLongerThanAChunk", text_of(100, 'K'),
                  text_of(99, 'k') + "\n" + text_of(100, 'k') + "\n" + text_of(150, 'k')},
        FixedCase{"LongestPatternAtTheEnd", text_of(259, 'L'), "x\n" + text_of(259, 'l')},
        FixedCase{"PatternWithALineEndNeverMatches", "A\nB", "a\nb\na\r\nb"},
        FixedCase{"DataShorterThanThePattern", "ABCDEF", "abc"},
        FixedCase{"OnlyLineEnds", "X", "\r\n\n\r\r\n\n\n"},
        // The 267th line end closes the data: no line 267, no progress point.
        FixedCase{"DataEndsAtAProgressPointAfterCrLf", "Q", lines_of("|q|", 267, "\r\n")},
        FixedCase{"DataEndsAtAProgressPointAfterCr", "Q", lines_of("|q|", 267, "\r")},
        FixedCase{"DataEndsAtAProgressPointAfterLfLf", "Q", lines_of("|q|", 267, "\n\n")},
        FixedCase{"OneByteAfterAProgressPoint", "Q", lines_of("|q|", 267, "\r\n") + "q"},
        FixedCase{"ManyLinesCrossProgressPoints", "7",
                  [] {
                    std::string data;
                    for (int i = 0; i < 1000; ++i) data += "|" + std::to_string(i) + "|\r\n";
                    return data;
                  }()}),
    [](const auto& info) { return info.param.name; });

TEST(FastScan, EmptyBufferHasNoLines) {
  SearchSpec search = spec_for("A");
  const char data[] = "";
  for (ScanKernel kernel : kernels()) {
    int64_t lines = -1;
    EXPECT_TRUE(fast_events(search, data, 0, kernel, 0, &lines).empty());
    EXPECT_EQ(0, lines);
  }
}

// Random data built from the pieces the reader treats differently.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  std::string pattern() {
    static const char* kAlphabet = "AB|Z1\xe9";
    int length = below(20) == 0 ? 60 + below(200) : below(6);
    std::string text;
    for (int i = 0; i < length; ++i) text += kAlphabet[below(6)];
    if (below(30) == 0 && !text.empty()) text[below(static_cast<int>(text.size()))] = '\r';
    return text;
  }

  // The pattern as it may stand in the data: letters in either case.
  std::string occurrence(const std::string& pattern) {
    std::string text = pattern;
    for (char& c : text)
      if (c >= 'A' && c <= 'Z' && below(2)) c = static_cast<char>(c + 32);
    return text;
  }

  std::string line(const std::string& pattern) {
    int length;
    switch (below(12)) {
      case 0:
        length = 495 + below(15);  // around the cut
        break;
      case 1:
        length = 600 + below(300);
        break;
      default:
        length = below(40);
    }
    std::string text;
    for (int i = 0; i < length; ++i) {
      int kind = below(40);
      if (kind == 0) {
        text += '\0';
      } else if (kind < 3) {
        text += static_cast<char>(128 + below(128));
      } else if (kind < 8) {
        text += '|';
      } else {
        text += "abzABZ1x"[below(8)];
      }
    }
    // Occurrences anywhere, and around the cut of a long line.
    for (int count = below(3); count > 0 && !pattern.empty(); --count) {
      size_t at = text.size() > kDataLineMax && below(2)
                      ? kDataLineMax - pattern.size() + below(5) - 2
                      : below(static_cast<int>(text.size()) + 1);
      if (at > text.size()) at = text.size();
      text.insert(at, occurrence(pattern));
    }
    return text;
  }

  std::string line_end() {
    static const char* kEnds[] = {"\r\n", "\r\n",     "\n",     "\r",     "\n\n",      "\n\r",
                                  "\r\r", "\r\n\r\n", "\n\n\n", "\r\n\n", "\n\n\n\n\n"};
    return kEnds[below(11)];
  }

  std::string data(const std::string& pattern, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      text += line(pattern);
      if (i + 1 < lines || below(2)) text += line_end();
    }
    return text;
  }

  // Data as a real data file is: long stretches of lines without the
  // pattern, all ending in CR LF or all in LF, which the scan counts a block
  // at a time, broken now and then by another line end or an occurrence.
  std::string sparse_data(const std::string& pattern, int lines, const char* end) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      int length = 20 + below(200);
      for (int j = 0; j < length; ++j) text += "cdefgh.-"[below(8)];
      if (!pattern.empty() && below(10) == 0)
        text.insert(text.size() - below(length), occurrence(pattern));
      if (i + 1 < lines || below(2)) text += below(10) ? end : line_end();
    }
    return text;
  }

 private:
  std::mt19937 random_;
};

TEST(FastScan, SameAsReferenceOnGeneratedData) {
  Generator generate(20240611);
  for (int round = 0; round < 1500; ++round) {
    std::string pattern = generate.pattern();
    std::string data = generate.data(pattern, generate.below(60));
    uint64_t window = generate.below(3) == 0 ? 64 + generate.below(1000) : 0;
    SCOPED_TRACE("round " + std::to_string(round) + ", pattern '" + pattern + "'");
    expect_same_as_reference(pattern, data, window);
    if (HasFailure()) break;
  }
}

TEST(FastScan, SameAsReferenceOnSparseData) {
  Generator generate(4242);
  for (int round = 0; round < 300; ++round) {
    std::string pattern = generate.pattern();
    std::string data =
        generate.sparse_data(pattern, generate.below(300), round % 2 ? "\n" : "\r\n");
    SCOPED_TRACE("round " + std::to_string(round) + ", pattern '" + pattern + "'");
    expect_same_as_reference(pattern, data, generate.below(2) ? 4096 : 0);
    if (HasFailure()) break;
  }
}

TEST(FastScan, SameAsReferenceOnLargerData) {
  Generator generate(7);
  for (int round = 0; round < 12; ++round) {
    std::string pattern = generate.pattern();
    std::string data = generate.data(pattern, 3000 + generate.below(3000));
    SCOPED_TRACE("round " + std::to_string(round) + ", pattern '" + pattern + "'");
    expect_same_as_reference(pattern, data, 4096);
    if (HasFailure()) break;
  }
}

}  // namespace
