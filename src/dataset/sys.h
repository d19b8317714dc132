// The operating-system calls of nomyx-import and nomyx-check, two POSIX
// programs; sys_posix.cc implements them and nothing else of theirs includes a
// system header.
#ifndef NOMYX_DATASET_SYS_H_
#define NOMYX_DATASET_SYS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The reason the last failed call gave, as text.
const char* sys_error();

// Opens a file for reading; -1 on failure. Opening never blocks on a FIFO.
int sys_open_read(const char* path);
// Bytes read, 0 at the end, -1 on failure (an interrupting signal included).
long sys_read(int fd, char* buffer, size_t size);
bool sys_write_all(int fd, const char* data, size_t size);
bool sys_sync(int fd);
// Starts writing a file's data to the disk without waiting, where the system
// allows it, so that a later sys_sync has less left to do.
void sys_start_writeback(int fd);
// Goes back to the start of a file.
bool sys_rewind(int fd);
bool sys_close(int fd);
uint64_t sys_file_size(int fd);
bool sys_is_regular_file(int fd);

// A new file of a unique name beginning with prefix in dir, open for reading
// and writing; -1 on failure. path receives its name.
int sys_temp_file(const std::string& dir, const char* prefix, std::string* path);
// Gives a file made by sys_temp_file the mode an ordinary new file gets.
bool sys_use_default_mode(int fd);
bool sys_remove(const std::string& path);
bool sys_rename(const std::string& from, const std::string& to);
// Gives the file at path a second name (a hard link).
bool sys_link(const std::string& path, const std::string& new_path);
// What a rename would replace: nothing, a file (or a symbolic link), or
// something else (a directory, a device).
enum EntryKind { kNoEntry, kRegularFile, kOtherEntry };
EntryKind sys_entry_kind(const std::string& path);
int sys_process_id();
// Makes a rename in dir last.
bool sys_sync_directory(const std::string& dir);

enum DirectoryState { kDirectoryMissing, kDirectoryPresent, kNotADirectory };
DirectoryState sys_directory_state(const std::string& path);
bool sys_make_directory(const std::string& path);
bool sys_remove_directory(const std::string& path);
// Takes the lock that keeps two imports out of one directory; -1 when another
// process holds it (or on failure).
int sys_lock_directory(const std::string& dir);
// After a failed sys_lock_directory: true when another process holds the lock.
bool sys_lock_is_held();
// The names in a directory, in the order the system lists them.
bool sys_list_directory(const std::string& dir, std::vector<std::string>* names);

// A whole file mapped read-only; an empty file gives data null and size 0.
struct Mapping {
  const char* data;
  size_t size;
};
bool sys_map(int fd, Mapping* mapping);
// Maps size bytes from offset (a multiple of the page size) read-only.
bool sys_map_range(int fd, uint64_t offset, size_t size, Mapping* mapping);
void sys_unmap(Mapping* mapping);

bool sys_is_terminal(int fd);
// Seconds on a clock that only goes forward.
double sys_seconds();
// Today's local date as YYYY-MM-DD.
std::string sys_today();

// Ends the process at once with this status: no exit handlers, no
// destructors, other threads and all.
[[noreturn]] void sys_exit_now(int status);

// From now on SIGINT, SIGTERM and SIGHUP (each unless it was ignored at start)
// only set a flag, and interrupt a waiting read.
void sys_catch_interrupts();
bool sys_interrupted();
// Holds those signals back while hold is true, so that a group of renames is
// never cut in two; a signal held back counts once they are let through.
void sys_hold_interrupts(bool hold);

#endif  // NOMYX_DATASET_SYS_H_
