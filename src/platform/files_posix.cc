#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

volatile sig_atomic_t g_interrupt_seen = 0;
const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void note_interrupt(int) {
  g_interrupt_seen = 1;
}

}  // namespace

int plat_open_read(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Reads block again as usual once the open is done.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

long plat_read(int fd, char* buffer, size_t size) {
  return static_cast<long>(read(fd, buffer, size));
}

bool plat_write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool plat_sync(int fd) {
  return fsync(fd) == 0;
}

void plat_start_writeback(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool plat_rewind(int fd) {
  return lseek(fd, 0, SEEK_SET) == 0;
}

bool plat_close(int fd) {
  return close(fd) == 0;
}

int plat_temp_file(const std::string& dir, const char* prefix, std::string* path) {
  std::string name = dir + "/" + prefix + "XXXXXX";
  int fd = mkstemp(&name[0]);
  if (fd < 0) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  *path = name;
  return fd;
}

bool plat_use_default_mode(int fd) {
  mode_t mask = umask(022);
  umask(mask);
  return fchmod(fd, 0666 & ~mask) == 0;
}

bool plat_remove(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool plat_rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool plat_link(const std::string& path, const std::string& new_path) {
  return link(path.c_str(), new_path.c_str()) == 0;
}

EntryKind plat_entry_kind(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return kNoEntry;
  // A rename replaces a symbolic link itself, whatever it points to.
  return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? kRegularFile : kOtherEntry;
}

bool plat_sync_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a directory
  close(fd);
  return ok;
}

DirectoryState plat_directory_state(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? kDirectoryMissing : kNotADirectory;
  return S_ISDIR(info.st_mode) ? kDirectoryPresent : kNotADirectory;
}

bool plat_make_directory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

bool plat_remove_directory(const std::string& path) {
  return rmdir(path.c_str()) == 0;
}

int plat_lock_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool plat_lock_is_held() {
  return errno == EWOULDBLOCK;
}

bool plat_list_directory(const std::string& dir, std::vector<std::string>* names) {
  DIR* handle = opendir(dir.c_str());
  if (!handle) return false;
  names->clear();
  while (struct dirent* entry = readdir(handle)) names->push_back(entry->d_name);
  closedir(handle);
  return true;
}

bool plat_map_range(int fd, uint64_t offset, size_t size, Mapping* mapping) {
  mapping->data = nullptr;
  mapping->size = 0;
  if (size == 0) return true;
  void* start = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
  if (start == MAP_FAILED) return false;
  madvise(start, size, MADV_SEQUENTIAL);
  mapping->data = static_cast<const char*>(start);
  mapping->size = size;
  return true;
}

void plat_unmap(Mapping* mapping) {
  if (mapping->data) munmap(const_cast<char*>(mapping->data), mapping->size);
  mapping->data = nullptr;
  mapping->size = 0;
}

bool plat_fd_is_terminal(int fd) {
  return isatty(fd) == 1;
}

double plat_seconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string plat_today() {
  time_t now = time(nullptr);
  struct tm local;
  char text[16] = "";
  if (localtime_r(&now, &local)) strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

void plat_exit_now(int status) {
  _exit(status);
}

void plat_catch_interrupts() {
  signal(SIGPIPE, SIG_IGN);
  for (int number : kInterruptSignals) {
    struct sigaction old;
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read returns
    sigaction(number, &action, nullptr);
  }
}

bool plat_interrupted() {
  return g_interrupt_seen != 0;
}

void plat_hold_interrupts(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kInterruptSignals) sigaddset(&set, number);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
