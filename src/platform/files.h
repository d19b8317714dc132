// The platform's files, directories, processes and signals as nomyx-import
// uses them, beside platform.h: files_posix.cc implements them (POSIX only).
#ifndef NOMYX_PLATFORM_FILES_H_
#define NOMYX_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"  // plat_error_text

// Opens a file for reading; -1 on failure. Opening never blocks on a FIFO.
int plat_open_read(const char* path);
// Bytes read, 0 at the end, -1 on failure (an interrupting signal included).
long plat_read(int fd, char* buffer, size_t size);
bool plat_write_all(int fd, const char* data, size_t size);
bool plat_sync(int fd);
// Starts writing a file's data to the disk without waiting, where the system
// allows it, so that a later plat_sync has less left to do.
void plat_start_writeback(int fd);
// Goes back to the start of a file.
bool plat_rewind(int fd);
bool plat_close(int fd);

// A new file of a unique name beginning with prefix in dir, open for reading
// and writing; -1 on failure. path receives its name.
int plat_temp_file(const std::string& dir, const char* prefix, std::string* path);
// Gives a file made by plat_temp_file the mode an ordinary new file gets.
bool plat_use_default_mode(int fd);
bool plat_remove(const std::string& path);
bool plat_rename(const std::string& from, const std::string& to);
// Gives the file at path a second name (a hard link).
bool plat_link(const std::string& path, const std::string& new_path);
// What a rename would replace: nothing, a file (or a symbolic link), or
// something else (a directory, a device).
enum EntryKind { kNoEntry, kRegularFile, kOtherEntry };
EntryKind plat_entry_kind(const std::string& path);
// Makes a rename in dir last.
bool plat_sync_directory(const std::string& dir);

enum DirectoryState { kDirectoryMissing, kDirectoryPresent, kNotADirectory };
DirectoryState plat_directory_state(const std::string& path);
bool plat_make_directory(const std::string& path);
bool plat_remove_directory(const std::string& path);
// Takes the lock that keeps two imports out of one directory; -1 when another
// process holds it (or on failure).
int plat_lock_directory(const std::string& dir);
// After a failed plat_lock_directory: true when another process holds the lock.
bool plat_lock_is_held();
// The names in a directory, in the order the system lists them.
bool plat_list_directory(const std::string& dir, std::vector<std::string>* names);

// A part of a file mapped read-only.
struct Mapping {
  const char* data;
  size_t size;
};
// Maps size bytes from offset (a multiple of the page size) read-only.
bool plat_map_range(int fd, uint64_t offset, size_t size, Mapping* mapping);
void plat_unmap(Mapping* mapping);

bool plat_fd_is_terminal(int fd);
// Seconds on a clock that only goes forward.
double plat_seconds();
// Today's local date as YYYY-MM-DD.
std::string plat_today();

// Ends the process at once with this status: no exit handlers, no
// destructors, other threads and all.
[[noreturn]] void plat_exit_now(int status);

// From now on SIGINT, SIGTERM and SIGHUP (each unless it was ignored at start)
// only set a flag, and interrupt a waiting read.
void plat_catch_interrupts();
bool plat_interrupted();
// Holds those signals back while hold is true, so that a group of renames is
// never cut in two; a signal held back counts once they are let through.
void plat_hold_interrupts(bool hold);

#endif  // NOMYX_PLATFORM_FILES_H_
