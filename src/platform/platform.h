// The one interface between Nomyx and the operating system. Every system call
// the program makes sits behind these functions; platform_posix.cc and
// keys_posix.cc implement them for POSIX systems, platform_win32.cc and
// keys_win32.cc for the Win32 console.
#ifndef NOMYX_PLATFORM_PLATFORM_H_
#define NOMYX_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The system's name as the banner shows it between braces.
extern const char kSystemName[];
// Separator between a directory and a file name.
extern const char kPathSeparator;
// Whether plat_open_text_file reads in the C library's text mode, where CR LF
// comes in as LF and a byte 0x1A ends the file (Win32), or reads the bytes as
// they are (POSIX).
extern const bool kTextFilesTranslated;
// Whether the whole configuration path is lowercased (case-insensitive file
// systems) or only its file name.
extern const bool kLowercaseWholeConfigPath;

// True when the stream writes to a terminal.
bool plat_is_terminal(FILE* stream);

// Directory of the running program: its full path cut at the last separator
// (empty when there is none).
enum ProgramPathResult { kProgramPathOk, kProgramPathUnreadable, kProgramPathTooLong };
ProgramPathResult plat_program_directory(char* buffer, size_t size);

// Opens a regular file for reading as text, without blocking on FIFOs or
// devices. When no entry of exactly the path's file name exists, the first
// entry whose name equals it ignoring ASCII case is used, and path is rewritten
// to name it (Win32 file names ignore case by themselves). Returns null when
// the file cannot be opened or is not a regular file.
FILE* plat_open_text_file(char* path);

// A whole file mapped read-only.
struct MappedFile {
  const char* start;
  uint64_t size;
#ifdef _WIN32
  void* file;     // handle of the open file
  void* mapping;  // handle of its mapping object
#else
  int file;
#endif
};

enum MapResult { kMapOk, kMapCannotOpen, kMapNoInfo, kMapTooBig, kMapNoMapping, kMapNoView };

// Opens the file read-only (same lookup rule as plat_open_text_file) and maps
// all of it. On failure nothing is left open.
MapResult plat_map_file(char* path, MappedFile* out);
void plat_unmap_file(MappedFile* file);
// Lets the system take back the memory that holds the mapped bytes from
// offset for length, in whole pages inside that range. The bytes stay mapped:
// a later read fetches them again from the file. A scan calls it for what it
// has read, so that its resident set stays small whatever the file's size.
void plat_release_mapped_range(const MappedFile* file, uint64_t offset, uint64_t length);
// True once the mapped file has shrunk under the reader: the pages past its
// new end then read as zero bytes instead of killing the program. Never on
// Win32, where the file is shared for reading only and cannot shrink while it
// is open.
bool plat_mapped_file_damaged();

// Console key input, from the controlling terminal (on Win32 the console,
// CONIN$) and never from standard input.
bool plat_key_waiting();
// A key code 0 to 255; extended keys give a lead code (0 or 224) and leave
// their second code for the next call. -1 when there is no console input.
int plat_read_key();
// Visible rows of the terminal (the console window) on standard output less
// one, or 0.
int plat_console_height();

// ---- A data set's files, as nomyx-check looks at them ----

enum PathKind { kPathMissing, kPathDirectory, kPathRegularFile, kPathOther, kPathUnreadable };
// What path names, symbolic links followed: kPathOther for a FIFO, a device or
// a socket; kPathUnreadable when the system cannot tell (plat_error_text says
// why). *size receives a regular file's size.
PathKind plat_path_kind(const char* path, uint64_t* size);
// Looks a file up as plat_open_text_file does: true when an entry of path's
// name exists, or else an entry whose name equals it ignoring ASCII case (path
// is then rewritten to name it).
bool plat_find_file(char* path);
// The reason the last failed call gave, as text.
const char* plat_error_text();

// --- Terminal text, standard streams and the typed command line.

// Whether the terminal takes C1 controls and the bidirectional formatting
// characters as commands: so on POSIX terminals; the Win32 console's code
// page shows those bytes as printable characters.
extern const bool kTerminalObeysUnicodeControls;

// Gives each of the three standard streams whose descriptor is closed a
// read-only /dev/null, so that no file opened later takes its place and a
// write to it fails as it would on the closed stream. Nothing on Win32.
void plat_guard_standard_streams();

// Whether a write that just failed with errno error failed because the
// reader of the pipe has gone (EPIPE; on Win32 the C library gives EINVAL,
// and the system's last error tells).
bool plat_reader_gone(int error);

// Line input for the line editor of the typed command line, from the
// terminal that the standard input is. Win32 has none (its console edits the
// line itself).
//
// plat_line_begin is true when the standard input is the controlling terminal
// and the program is in the foreground: the terminal's settings are recorded
// (once, as for the key input) and it goes into line mode: no echo, no line
// editing by the terminal, signal keys kept (Ctrl-C interrupts, Ctrl-Z stops,
// and the terminal comes back first, as for the key input). plat_line_end
// restores the recorded settings; so do the end of the program, the ending
// signals and a stop, which plat_line_begin's mode follows again on continue.
bool plat_line_begin();
void plat_line_end();

struct TypedKey {
  int code;                 // as plat_read_key gives it
  int second;               // the second code of an extended key, or -1
  unsigned char bytes[32];  // the bytes the key took
  int count;
};
enum LineEvent { kLineKey, kLineResized, kLineContinued, kLineClosed };
// Waits for the next key, or reports that the window's size changed or the
// program was continued after a stop (the line is then to be drawn again), or
// that the terminal has gone. The terminal's erase and kill characters come
// as Backspace (127) and Ctrl-U (21).
LineEvent plat_line_read(TypedKey* key);
// Writes to the terminal, and gives its width in columns (80 when unknown).
void plat_line_write(const char* bytes, size_t length);
int plat_line_columns();

#endif  // NOMYX_PLATFORM_PLATFORM_H_
