// The file-system calls with which the importer writes a data set, as a
// struct of function pointers: the real calls by default, and in tests
// stand-ins that fail where a full disk, a failed rename or a held lock
// would, or that stop doing anything at a chosen call, as a killed process
// would.
#ifndef NOMYX_IMPORT_FILE_SYSTEM_H_
#define NOMYX_IMPORT_FILE_SYSTEM_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/files.h"

struct FileSystem {
  // The reason the last failed call gave, as text.
  const char* (*error)();
  int (*temp_file)(const std::string& dir, const char* prefix, std::string* path);
  bool (*use_default_mode)(int fd);
  bool (*write_all)(int fd, const char* data, size_t size);
  bool (*sync)(int fd);
  bool (*close)(int fd);
  bool (*rename)(const std::string& from, const std::string& to);
  bool (*remove)(const std::string& path);
  bool (*link)(const std::string& path, const std::string& new_path);
  bool (*sync_directory)(const std::string& dir);
  EntryKind (*entry_kind)(const std::string& path);
  DirectoryState (*directory_state)(const std::string& path);
  bool (*make_directory)(const std::string& path);
  bool (*remove_directory)(const std::string& path);
  int (*lock_directory)(const std::string& dir);
  bool (*lock_is_held)();
  bool (*list_directory)(const std::string& dir, std::vector<std::string>* names);
  // The whole content of a small file; false when it cannot be read.
  bool (*read_small_file)(const std::string& path, std::string* content);
};

// The operating system's calls.
const FileSystem& real_file_system();

// Writes a small file whole under path and makes it last: written to a
// temporary file beside it, synced, renamed into place, the directory synced.
bool write_file_durably(const FileSystem& fs, const std::string& dir, const std::string& name,
                        const std::string& content, std::string* error);

#endif  // NOMYX_IMPORT_FILE_SYSTEM_H_
