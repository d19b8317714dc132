// Win32 implementation of paths, files and the data file mapping.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "platform/platform.h"

const char kSystemName[] = "Win32";
const bool kTextFilesTranslated = true;
const char kPathSeparator = '\\';
const bool kLowercaseWholeConfigPath = true;
const bool kTerminalObeysUnicodeControls = false;

namespace {

// The program's own path: room for 255 characters and the terminator.
const DWORD kModulePathSize = 256;

// Name of the data file's mapping object. Mapping names are shared by every
// process: another run may hold one of this name already.
const char kMappingName[] = "NomyxFileMap";

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

bool plat_is_terminal(FILE* stream) {
  return is_console(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

ProgramPathResult plat_program_directory(char* buffer, size_t size) {
  char path[kModulePathSize];
  DWORD length = GetModuleFileNameA(nullptr, path, kModulePathSize);
  if (length == 0) return kProgramPathUnreadable;
  // A path that did not fit comes back cut; a cut path would name another
  // directory.
  if (length >= kModulePathSize) return kProgramPathTooLong;
  path[length] = '\0';
  return copy_directory_part(buffer, size, path, '\\') ? kProgramPathOk : kProgramPathTooLong;
}

FILE* plat_open_text_file(char* path) {
  return fopen(path, "rt");
}

MapResult plat_map_file(char* path, MappedFile* out) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kMapCannotOpen;

  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    CloseHandle(file);
    return kMapNoInfo;
  }
  if (info.nFileSizeHigh != 0) {
    CloseHandle(file);
    return kMapTooBig;
  }

  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, kMappingName);
  if (mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another run holds a mapping of that name, over its own data file: this
    // run maps its file without a name instead.
    CloseHandle(mapping);
    mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  }
  if (!mapping) {
    CloseHandle(file);
    return kMapNoMapping;
  }

  void* start = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!start) {
    CloseHandle(mapping);
    CloseHandle(file);
    return kMapNoView;
  }
  out->start = static_cast<const char*>(start);
  out->size = info.nFileSizeLow;
  out->file = file;
  out->mapping = mapping;
  return kMapOk;
}

void plat_unmap_file(MappedFile* file) {
  if (!file->start) return;
  UnmapViewOfFile(file->start);
  CloseHandle(file->mapping);
  CloseHandle(file->file);
  file->start = nullptr;
  file->size = 0;
  file->file = nullptr;
  file->mapping = nullptr;
}

// VirtualUnlock on pages that are not locked takes them out of the working set
// (and fails with ERROR_NOT_LOCKED, which is expected); the view stays mapped.
void plat_release_mapped_range(const MappedFile* file, uint64_t offset, uint64_t length) {
  if (!file->start || offset >= file->size) return;
  if (length > file->size - offset) length = file->size - offset;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  uintptr_t page_size = system.dwPageSize;
  uintptr_t first = reinterpret_cast<uintptr_t>(file->start) + offset;
  uintptr_t last = first + length;
  first = (first + page_size - 1) & ~(page_size - 1);
  last &= ~(page_size - 1);
  if (first < last) VirtualUnlock(reinterpret_cast<void*>(first), last - first);
}

bool plat_mapped_file_damaged() {
  return false;
}

PathKind plat_path_kind(const char* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info)) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kPathMissing
                                                                          : kPathUnreadable;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kPathDirectory;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return kPathOther;
  *size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  return kPathRegularFile;
}

// Win32 file names ignore case by themselves.
bool plat_find_file(char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

const char* plat_error_text() {
  static char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                GetLastError(), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  text[length] = '\0';
  return text;
}

void plat_guard_standard_streams() {}

bool plat_reader_gone(int error) {
  if (error == EPIPE) return true;
  DWORD last = GetLastError();
  return error == EINVAL &&
         (last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE || last == ERROR_PIPE_NOT_CONNECTED);
}
