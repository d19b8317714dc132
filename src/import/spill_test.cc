#include "import/spill.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

Report make_report(int n) {
  Report report;
  report.hash_kind = kNoHash;
  report.name = "file-" + std::to_string(n);
  for (int engine = 0; engine < n % 5; ++engine) {
    std::string label = "Label." + std::to_string(engine) + std::string(n % 200, 'x');
    report.labels.push_back({engine * 100, static_cast<uint32_t>(report.text.size()),
                             static_cast<uint32_t>(label.size())});
    report.text += label;
  }
  report.labels.push_back({7, 0, kLabelTooLong});
  report.text_length = report.text.size();
  return report;
}

std::string decode(std::string_view file, uint32_t count, const uint8_t* labels) {
  std::string text(file);
  for (uint32_t i = 0; i < count; ++i) {
    SpillLabel label;
    spill_label(&labels, &label);
    text += " " + std::to_string(label.engine) + "=";
    text += label.length == kLabelTooLong ? "<too long>" : std::string(label.text, label.length);
  }
  return text;
}

// Written to a file, directly or by the writing thread, and read back through
// windows of the file, every report comes back as it went in.
class SpillTest : public ::testing::TestWithParam<bool> {};

TEST_P(SpillTest, ReportsComeBackInOrder) {
  char dir[] = "/tmp/nomyx-spill-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  Writer* writer = GetParam() ? writer_start() : nullptr;
  SpillWriter spill;
  ASSERT_TRUE(spill_open(&spill, dir, writer));
  const int kReports = 80000;  // over 16 MB: more than one window
  for (int n = 0; n < kReports; ++n) {
    Report report = make_report(n);
    ASSERT_TRUE(spill_add(&spill, report.name, report));
  }
  ASSERT_TRUE(spill_flush(&spill));
  EXPECT_GT(spill.size, uint64_t(16) << 20);

  SpillCursor cursor;
  spill_cursor_file(&cursor, spill.fd, spill.size);
  std::string_view file;
  uint32_t count;
  const uint8_t* labels;
  int n = 0;
  while (spill_next(&cursor, &file, &count, &labels)) {
    Report report = make_report(n);
    std::string expected = report.name;
    for (const ReportLabel& label : report.labels) {
      expected += " " + std::to_string(label.engine) + "=";
      expected += label.length == kLabelTooLong ? "<too long>"
                                                : report.text.substr(label.offset, label.length);
    }
    ASSERT_EQ(decode(file, count, labels), expected);
    ASSERT_EQ(cursor.ordinal, static_cast<uint64_t>(n));
    ++n;
  }
  EXPECT_TRUE(cursor.error.empty());
  EXPECT_EQ(n, kReports);
  spill_cursor_end(&cursor);
  spill_close(&spill);
  if (writer) writer_stop(writer);
  EXPECT_EQ(rmdir(dir), 0);  // the spill had no name in the directory
}

INSTANTIATE_TEST_SUITE_P(DirectAndInTheBackground, SpillTest, ::testing::Bool());

}  // namespace
