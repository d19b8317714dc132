// The import as a whole through a stand-in file system: a full disk, a failed
// rename, a directory another import holds, and a process killed at every
// instant of its run, after which the next import finds one whole data set.
#include "import/importer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "import/commit.h"
#include "import/summary.h"
#include "import/write_dataset.h"

namespace {

namespace fs = std::filesystem;

// What the stand-in does; plain globals, since the seam holds plain function
// pointers.
struct Fake {
  std::atomic<int> calls{0};  // calls that change something, counted from 1
  int kill_at = 0;            // at this call the process is gone (0: never)
  std::atomic<bool> dead{false};
  bool full_disk = false;      // writes to the new data set files fail
  std::string failing_rename;  // a rename onto a path ending in this fails
  bool lock_held = false;      // another import holds the directory
  std::mutex mutex;
  std::set<int> output_fds;  // the new data set files
  std::atomic<const char*> error{"Success"};
};
Fake* g_fake = nullptr;

const FileSystem& real() {
  return real_file_system();
}

// False once the process counts as killed: from then on nothing changes.
bool alive() {
  if (g_fake->dead) return false;
  int call = ++g_fake->calls;
  if (g_fake->kill_at && call >= g_fake->kill_at) {
    g_fake->dead = true;
    g_fake->error = "killed";
    return false;
  }
  return true;
}

const char* fake_error() {
  return g_fake->error;
}
int fake_temp_file(const std::string& dir, const char* prefix, std::string* path) {
  if (!alive()) return -1;
  int fd = real().temp_file(dir, prefix, path);
  std::string name(prefix);
  if (fd >= 0 && name.rfind(".NOMYX.", 0) == 0) {
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    g_fake->output_fds.insert(fd);
  }
  return fd;
}
bool fake_use_default_mode(int fd) {
  return alive() && real().use_default_mode(fd);
}
bool fake_write_all(int fd, const char* data, size_t size) {
  if (!alive()) return false;
  {
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    if (g_fake->full_disk && g_fake->output_fds.count(fd)) {
      g_fake->error = "No space left on device";
      return false;
    }
  }
  return real().write_all(fd, data, size);
}
bool fake_sync(int fd) {
  return alive() && real().sync(fd);
}
bool fake_close(int fd) {
  // A process that is gone has its files closed all the same.
  if (!alive()) {
    real().close(fd);
    return false;
  }
  return real().close(fd);
}
bool fake_rename(const std::string& from, const std::string& to) {
  if (!alive()) return false;
  const std::string& failing = g_fake->failing_rename;
  if (!failing.empty() && to.size() >= failing.size() &&
      to.compare(to.size() - failing.size(), failing.size(), failing) == 0) {
    g_fake->error = "Operation not permitted";
    return false;
  }
  return real().rename(from, to);
}
bool fake_remove(const std::string& path) {
  return alive() && real().remove(path);
}
bool fake_link(const std::string& path, const std::string& new_path) {
  return alive() && real().link(path, new_path);
}
bool fake_sync_directory(const std::string& dir) {
  return alive() && real().sync_directory(dir);
}
bool fake_make_directory(const std::string& path) {
  return alive() && real().make_directory(path);
}
bool fake_remove_directory(const std::string& path) {
  return alive() && real().remove_directory(path);
}
int fake_lock_directory(const std::string& dir) {
  if (g_fake->lock_held) {
    g_fake->error = "Resource temporarily unavailable";
    return -1;
  }
  return real().lock_directory(dir);
}
bool fake_lock_is_held() {
  return g_fake->lock_held;
}

const FileSystem kFake = {
    fake_error,
    fake_temp_file,
    fake_use_default_mode,
    fake_write_all,
    fake_sync,
    fake_close,
    fake_rename,
    fake_remove,
    fake_link,
    fake_sync_directory,
    plat_entry_kind,
    plat_directory_state,
    fake_make_directory,
    fake_remove_directory,
    fake_lock_directory,
    fake_lock_is_held,
    plat_list_directory,
    real_file_system().read_small_file,
};

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& dir) {
  Snapshot files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

std::string names(const Snapshot& files) {
  std::string list;
  for (const auto& file : files) list += file.first + " ";
  return list;
}

class ImportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("nomyx-import-test-" + std::to_string(random()));
    fs::create_directories(root_);
    input_ = (root_ / "reports.jsonl").string();
    std::string reports;
    for (int i = 0; i < 20; ++i)
      reports += "{\"md5\": \"" + std::string(31, "0123456789abcdef"[i % 16]) +
                 std::to_string(i % 2) + "\", \"av_labels\": [[\"A\", \"a" + std::to_string(i) +
                 "\"], [\"B\", \"b" + std::to_string(i) + "\"]]}\n";
    write_file(input_, reports);
    g_fake = &fake_;
  }
  void TearDown() override {
    g_fake = nullptr;
    fs::remove_all(root_);
  }

  // A directory holding an earlier data set.
  std::string earlier_set(const std::string& name) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    write_file(dir / "NOMYX.CFG", "Version: earlier\r\n|A|B|\r\n");
    write_file(dir / "NOMYX.DAT", "|a1|b1|\r\n");
    write_file(dir / "NOMYX.PRV", "|f1|a1|b1|\r\n");
    return dir.string();
  }

  ImportSettings settings(const std::string& dir) {
    ImportSettings settings;
    settings.output_dir = dir;
    settings.version_text = "new";
    settings.version_text_given = true;
    settings.inputs = {input_};
    return settings;
  }

  // Runs an import; *err receives its error stream.
  int import(const std::string& dir, const FileSystem& fs, std::string* err) {
    ::testing::internal::CaptureStderr();
    int status = run_import(settings(dir), fs);
    *err = ::testing::internal::GetCapturedStderr();
    return status;
  }

  std::string last_line(const std::string& err) {
    size_t end = err.size() - (err.empty() || err.back() != '\n' ? 0 : 1);
    size_t start = err.rfind('\n', end - 1);
    return err.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
  }

  fs::path root_;
  std::string input_;
  Fake fake_;
};

TEST_F(ImportRun, AFullDiskLeavesTheEarlierSetAndNoTemporaryFile) {
  std::string dir = earlier_set("set");
  Snapshot before = snapshot(dir);
  fake_.full_disk = true;
  std::string err;
  EXPECT_EQ(import(dir, kFake, &err), 1);
  EXPECT_EQ(last_line(err).rfind("nomyx-import: cannot write '" + dir + "/.NOMYX.", 0), 0u) << err;
  EXPECT_NE(err.find(": No space left on device\n"), std::string::npos) << err;
  EXPECT_EQ(snapshot(dir), before);
}

// Whichever rename fails, the ones before it are undone, and a directory
// without an earlier set is left empty.
TEST_F(ImportRun, AFailedRenameLeavesTheEarlierSet) {
  for (const char* file : {"NOMYX.PRV", "NOMYX.DAT", "NOMYX.CFG"}) {
    for (bool with_earlier : {true, false}) {
      std::string dir = root_ / (std::string(file) + (with_earlier ? "-earlier" : "-empty"));
      if (with_earlier)
        earlier_set(fs::path(dir).filename());
      else
        fs::create_directories(dir);
      Snapshot before = snapshot(dir);
      fake_.failing_rename = std::string("/") + file;
      std::string err;
      EXPECT_EQ(import(dir, kFake, &err), 1) << file;
      EXPECT_NE(last_line(err).find("to '" + dir + "/" + file + "': Operation not permitted"),
                std::string::npos)
          << err;
      EXPECT_EQ(names(snapshot(dir)), names(before)) << file;
      EXPECT_EQ(snapshot(dir), before) << file;
    }
  }
}

TEST_F(ImportRun, ADirectoryAnotherImportHoldsIsLeftAlone) {
  std::string dir = earlier_set("set");
  write_file(fs::path(dir) / ".NOMYX.DAT-a1b2c3", "being written");
  Snapshot before = snapshot(dir);
  fake_.lock_held = true;
  std::string err;
  EXPECT_EQ(import(dir, kFake, &err), 1);
  EXPECT_EQ(err, "nomyx-import: another import is writing to '" + dir + "'\n");
  EXPECT_EQ(snapshot(dir), before);
}

// The process is killed at each call that changes something, one after the
// other: at the spill's first write, in the middle of writing the new files,
// between the links, the journal and each rename, before the journal is gone.
// Whatever the instant, the next import finds the earlier set or the new one
// whole, and nothing else.
TEST_F(ImportRun, AnImportKilledAtAnyInstantLeavesOneWholeSet) {
  std::string reference = root_ / "reference";
  std::string err;
  ASSERT_EQ(import(reference, real_file_system(), &err), 0) << err;
  Snapshot new_set = snapshot(reference);
  ASSERT_EQ(new_set.size(), 3u);

  int finished_commits = 0;
  bool completed = false;
  for (int kill_at = 1; !completed && kill_at < 200; ++kill_at) {
    std::string dir = earlier_set("set" + std::to_string(kill_at));
    Snapshot old_set = snapshot(dir);
    Fake fake;
    fake.kill_at = kill_at;
    g_fake = &fake;
    int status = import(dir, kFake, &err);
    g_fake = &fake_;
    completed = !fake.dead;
    if (completed) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(snapshot(dir), new_set);
      break;
    }

    // The next import takes the directory: it finishes the commit or clears
    // what the killed one left.
    OutputDir next;
    StatusLine status_line;
    std::string error;
    ::testing::internal::CaptureStderr();
    bool prepared = prepare_directory(real_file_system(), dir, &next, &status_line, &error);
    std::string told = ::testing::internal::GetCapturedStderr();
    release_directory(real_file_system(), &next, false);
    ASSERT_TRUE(prepared) << error;
    Snapshot after = snapshot(dir);
    EXPECT_TRUE(after == old_set || after == new_set)
        << "killed at call " << kill_at << ": " << names(after) << "\n"
        << told;
    // Killed once the set was in place, when only letting the lock go was left.
    if (status == 0) {
      EXPECT_EQ(after, new_set) << kill_at;
    }
    if (told.find("finished the commit") != std::string::npos) {
      ++finished_commits;
      EXPECT_EQ(after, new_set) << kill_at;
    }
  }
  EXPECT_TRUE(completed);
  // The kills between the journal and its removal: before each of the three
  // renames, before the directory is synced, before the links and the
  // journal are removed.
  EXPECT_GE(finished_commits, 5);
}

// A commit left after its first rename whose next rename fails once more
// when the next import finishes it: the renames are undone and the earlier
// set is back.
TEST_F(ImportRun, ALeftCommitThatCannotBeFinishedIsUndone) {
  std::string dir = earlier_set("set");
  Snapshot old_set = snapshot(dir);
  fs::path at(dir);
  for (const char* name : {"PRV", "DAT", "CFG"})
    fs::create_hard_link(at / (std::string("NOMYX.") + name),
                         at / (std::string(".NOMYX.") + name + "-aaaaa" + name[0] + "-earlier"));
  fs::remove(at / "NOMYX.PRV");                   // the link keeps the earlier file
  write_file(at / "NOMYX.PRV", "|new|n|m|\r\n");  // renamed before the kill
  write_file(at / ".NOMYX.DAT-aaaaaD", "|n|m|\r\n");
  write_file(at / ".NOMYX.CFG-aaaaaC", "Version: new\r\n|N|M|\r\n");
  write_file(at / kCommitJournal,
             "nomyx-import commit\n"
             "NOMYX.PRV .NOMYX.PRV-aaaaaP .NOMYX.PRV-aaaaaP-earlier\n"
             "NOMYX.DAT .NOMYX.DAT-aaaaaD .NOMYX.DAT-aaaaaD-earlier\n"
             "NOMYX.CFG .NOMYX.CFG-aaaaaC .NOMYX.CFG-aaaaaC-earlier\n"
             "end\n");
  fake_.failing_rename = "/NOMYX.CFG";
  OutputDir next;
  StatusLine status;
  std::string error;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(prepare_directory(kFake, dir, &next, &status, &error)) << error;
  std::string told = ::testing::internal::GetCapturedStderr();
  release_directory(kFake, &next, false);
  EXPECT_NE(told.find(": undid the commit of an import that was stopped while putting its files "
                      "in place (cannot rename '" +
                      dir + "/.NOMYX.CFG-aaaaaC' to '" + dir +
                      "/NOMYX.CFG': Operation not permitted): the earlier data set is back"),
            std::string::npos)
      << told;
  EXPECT_EQ(snapshot(dir), old_set) << names(snapshot(dir));
}

TEST_F(ImportRun, TemporaryFilesOfDeadImportsAreRemovedAndNothingElse) {
  std::string dir = earlier_set("set");
  std::vector<std::string> dead = {".NOMYX.DAT-a1B2c3", ".NOMYX.CFG-Zz9y8X-earlier",
                                   ".NOMYX.PRV-earlier-4242", ".nomyx-commit-Qw3rTy"};
  std::vector<std::string> kept = {".NOMYX.DAT-notes", ".NOMYX.DAT-a1B2c3.bak", "NOMYX.DAT~",
                                   ".nomyx-commit-draft", "README"};
  for (const std::string& name : dead) write_file(fs::path(dir) / name, "left");
  for (const std::string& name : kept) write_file(fs::path(dir) / name, "mine");
  std::string err;
  ASSERT_EQ(import(dir, real_file_system(), &err), 0) << err;
  EXPECT_NE(err.find("nomyx-import: warning: " + dir + ": removed what stopped imports left: "),
            std::string::npos)
      << err;
  Snapshot after = snapshot(dir);
  for (const std::string& name : dead) EXPECT_EQ(after.count(name), 0u) << name;
  for (const std::string& name : kept) EXPECT_EQ(after.count(name), 1u) << name;
}

TEST_F(ImportRun, AJournalThatCannotBeReadStopsTheImport) {
  std::string dir = earlier_set("set");
  write_file(fs::path(dir) / kCommitJournal, "nomyx-import commit\nNOMYX.PRV ../../etc/x -\n");
  Snapshot before = snapshot(dir);
  std::string err;
  EXPECT_EQ(import(dir, real_file_system(), &err), 1);
  EXPECT_NE(last_line(err).find("it cannot be read; check the data set"), std::string::npos) << err;
  EXPECT_EQ(snapshot(dir), before);
}

TEST(CommitNames, TemporaryNamesOfAnImport) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {".NOMYX.CFG-abc123", true},
      {".NOMYX.DAT-ABCxyz", true},
      {".NOMYX.PRV-000000", true},
      {".NOMYX.PRV-a1b2c3-earlier", true},
      {".NOMYX.DAT-earlier-17", true},
      {".nomyx-commit-Xy12ab", true},
      {".NOMYX.CFG-abc12", false},
      {".NOMYX.CFG-abc1234", false},
      {".NOMYX.CFG-abc12!", false},
      {".NOMYX.CFG-abc123-later", false},
      {".NOMYX.DAT-earlier-", false},
      {".NOMYX.DAT-earlier-1x", false},
      {"NOMYX.DAT", false},
      {".nomyx-commit", false},
      {".NOMYX.TXT-abc123", false},
      {".nomyx-commit-abc", false},
      {".nomyx-import-spill-Ab12Cd", true},
      {".nomyx-import-sort-000aaa", true},
      {".nomyx-import-spill-", false},
      {".nomyx-import-sorts-000aaa", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_import_temp_name(c.name), c.temporary) << c.name;
}

}  // namespace
