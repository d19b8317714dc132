#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/nomyx-platform-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(0, system(command.c_str()));
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  // The path buffer as the program builds it.
  struct Path {
    char text[260];
  };
  Path path(const std::string& name) {
    Path p;
    snprintf(p.text, sizeof p.text, "%s/%s", dir_.c_str(), name.c_str());
    return p;
  }
  std::string dir_;
};

TEST_F(PlatformTest, FileNamesAreFoundIgnoringCase) {
  write("NOMYX.CFG", "config");
  write("Nomyx.Dat", "data");
  Path config = path("nomyx.cfg");
  FILE* file = plat_open_text_file(config.text);
  ASSERT_NE(nullptr, file);
  fclose(file);
  EXPECT_EQ(dir_ + "/NOMYX.CFG", config.text);

  Path data = path("NOMYX.DAT");
  MappedFile mapped;
  ASSERT_EQ(kMapOk, plat_map_file(data.text, &mapped));
  EXPECT_EQ("data", std::string(mapped.start, mapped.size));
  plat_unmap_file(&mapped);
  EXPECT_EQ(dir_ + "/Nomyx.Dat", data.text);

  // An exact match wins over a match ignoring case.
  write("nomyx.cfg", "exact");
  config = path("nomyx.cfg");
  file = plat_open_text_file(config.text);
  ASSERT_NE(nullptr, file);
  fclose(file);
  EXPECT_EQ(dir_ + "/nomyx.cfg", config.text);

  // With no match the path stays as built.
  Path missing = path("NOMYX.PRV");
  EXPECT_EQ(kMapCannotOpen, plat_map_file(missing.text, &mapped));
  EXPECT_EQ(dir_ + "/NOMYX.PRV", missing.text);
}

TEST_F(PlatformTest, OnlyRegularFilesAreOpenedAndNothingBlocks) {
  mkdir((dir_ + "/dir").c_str(), 0700);
  mkfifo((dir_ + "/fifo").c_str(), 0600);  // opening it for reading would block
  for (const char* name : {"dir", "fifo"}) {
    Path p = path(name);
    EXPECT_EQ(nullptr, plat_open_text_file(p.text)) << name;
    MappedFile mapped;
    EXPECT_EQ(kMapCannotOpen, plat_map_file(p.text, &mapped)) << name;
  }
}

TEST_F(PlatformTest, SizeLimits) {
  struct {
    long long size;
    MapResult result;
  } cases[] = {{0, kMapNoMapping}, {(1LL << 32) - 1, kMapOk}, {1LL << 32, kMapTooBig}};
  for (const auto& c : cases) {
    Path p = path("sparse");
    ASSERT_EQ(0, truncate(p.text, 0) == 0 || errno == ENOENT ? 0 : -1);
    int fd = open(p.text, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, c.size));
    close(fd);
    MappedFile mapped = {};
    EXPECT_EQ(c.result, plat_map_file(p.text, &mapped)) << c.size;
    if (c.result == kMapOk) {
      EXPECT_EQ(static_cast<uint64_t>(c.size), mapped.size);
      plat_unmap_file(&mapped);
    }
  }
}

// Released bytes stay mapped: reading them again gives the file's bytes.
TEST_F(PlatformTest, ReleasedMappedBytesReadTheSameAgain) {
  std::string content;
  for (int i = 0; content.size() < 5 * 4096 + 100; ++i) content += std::to_string(i) + "|";
  write("data", content);
  Path p = path("data");
  MappedFile mapped;
  ASSERT_EQ(kMapOk, plat_map_file(p.text, &mapped));
  ASSERT_EQ(content, std::string(mapped.start, mapped.size));
  plat_release_mapped_range(&mapped, 100, 3 * 4096);
  plat_release_mapped_range(&mapped, 0, mapped.size + 4096);  // past the end: only up to it
  plat_release_mapped_range(&mapped, mapped.size + 1, 10);
  EXPECT_EQ(content, std::string(mapped.start, mapped.size));
  plat_unmap_file(&mapped);
}

TEST(Platform, ProgramDirectory) {
  char buffer[4096];
  ASSERT_EQ(kProgramPathOk, plat_program_directory(buffer, sizeof buffer));
  EXPECT_EQ(0, access((std::string(buffer) + "/nomyx_unit_tests").c_str(), X_OK)) << buffer;
  EXPECT_EQ(kProgramPathTooLong, plat_program_directory(buffer, strlen(buffer)));
}

}  // namespace
