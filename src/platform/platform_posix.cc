// POSIX implementation of paths, files and the data file mapping.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "base/text.h"
#include "platform/platform.h"

#ifdef __linux__
const char kSystemName[] = "Linux";
#else
const char kSystemName[] = "POSIX";
#endif
const bool kTextFilesTranslated = false;
const char kPathSeparator = '/';
const bool kLowercaseWholeConfigPath = false;
const bool kTerminalObeysUnicodeControls = true;

bool plat_is_terminal(FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

ProgramPathResult plat_program_directory(char* buffer, size_t size) {
  char path[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return kProgramPathUnreadable;
  path[length] = '\0';
  return copy_directory_part(buffer, size, path, '/') ? kProgramPathOk : kProgramPathTooLong;
}

namespace {

bool same_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = fold_small(*a), y = fold_small(*b);
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// Rewrites the file name of path with the first directory entry that equals
// it ignoring case. The length does not change, so the buffer stays large
// enough.
bool find_entry_ignoring_case(char* path) {
  char* slash = strrchr(path, '/');
  char* name = slash ? slash + 1 : path;
  char directory[PATH_MAX];
  if (!slash) {
    strcpy(directory, ".");
  } else if (slash == path) {
    strcpy(directory, "/");
  } else {
    size_t length = static_cast<size_t>(slash - path);
    if (length >= sizeof directory) return false;
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  DIR* dir = opendir(directory);
  if (!dir) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    if (same_ignoring_case(entry->d_name, name)) {
      memcpy(name, entry->d_name, strlen(name));
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Opens path read-only without blocking; -1 unless it is a regular file.
int open_regular_file(char* path, struct stat* info) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && find_entry_ignoring_case(path))
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The mapping the SIGBUS guard watches over.
const char* volatile g_guard_start = nullptr;
volatile size_t g_guard_length = 0;
volatile sig_atomic_t g_damaged = 0;
struct sigaction g_previous_bus_action;

// A read past the end of a file that shrank while mapped raises SIGBUS. The
// handler maps zero pages over the rest of the mapping, so the read resumes
// and sees zero bytes, and records the damage for the scan to report.
void on_bus_error(int signal_number, siginfo_t* info, void*) {
  const char* address = static_cast<const char*>(info->si_addr);
  const char* start = g_guard_start;
  size_t length = g_guard_length;
  if (start && address >= start && address < start + length) {
    uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t page = reinterpret_cast<uintptr_t>(address) & ~(page_size - 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(start) + length;
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      g_damaged = 1;
      return;
    }
  }
  // A fault of anything else: let it take its default course.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

FILE* plat_open_text_file(char* path) {
  struct stat info;
  int fd = open_regular_file(path, &info);
  if (fd < 0) return nullptr;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "r");
  if (!file) close(fd);
  return file;
}

MapResult plat_map_file(char* path, MappedFile* out) {
  struct stat info;
  int fd = open_regular_file(path, &info);
  if (fd < 0) return kMapCannotOpen;
  uint64_t size = static_cast<uint64_t>(info.st_size);
  MapResult result = kMapOk;
  void* start = MAP_FAILED;
  if (size >> 32 != 0) {
    result = kMapTooBig;
  } else if (size == 0) {
    result = kMapNoMapping;  // an empty file cannot be mapped
  } else {
    start = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (start == MAP_FAILED) result = kMapNoView;
  }
  if (result != kMapOk) {
    close(fd);
    return result;
  }
  madvise(start, size, MADV_SEQUENTIAL);
  out->start = static_cast<const char*>(start);
  out->size = size;
  out->file = fd;

  g_damaged = 0;
  g_guard_start = out->start;
  g_guard_length = size;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous_bus_action);
  return kMapOk;
}

void plat_unmap_file(MappedFile* file) {
  if (!file->start) return;
  sigaction(SIGBUS, &g_previous_bus_action, nullptr);
  g_guard_start = nullptr;
  g_guard_length = 0;
  munmap(const_cast<char*>(file->start), file->size);
  close(file->file);
  file->start = nullptr;
  file->size = 0;
  file->file = -1;
}

void plat_release_mapped_range(const MappedFile* file, uint64_t offset, uint64_t length) {
  if (!file->start || offset >= file->size) return;
  if (length > file->size - offset) length = file->size - offset;
  uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = reinterpret_cast<uintptr_t>(file->start) + offset;
  uintptr_t last = first + length;
  first = (first + page_size - 1) & ~(page_size - 1);
  last &= ~(page_size - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool plat_mapped_file_damaged() {
  return g_damaged != 0;
}

PathKind plat_path_kind(const char* path, uint64_t* size) {
  struct stat info;
  if (stat(path, &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? kPathMissing : kPathUnreadable;
  if (S_ISDIR(info.st_mode)) return kPathDirectory;
  if (!S_ISREG(info.st_mode)) return kPathOther;
  *size = static_cast<uint64_t>(info.st_size);
  return kPathRegularFile;
}

bool plat_find_file(char* path) {
  struct stat info;
  if (lstat(path, &info) == 0) return true;
  return errno == ENOENT && find_entry_ignoring_case(path);
}

const char* plat_error_text() {
  return strerror(errno);
}

void plat_guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one.
    int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

bool plat_reader_gone(int error) {
  return error == EPIPE;
}
