// Run settings, the option parser and the interactive command line.
#ifndef NOMYX_CMDLINE_CMDLINE_H_
#define NOMYX_CMDLINE_CMDLINE_H_

#include <cstdint>

#include "config/format.h"  // kProductArgumentMax
const int kCommandLineMax = 1003;

// The program-wide settings from the command line.
struct RunSettings {
  int16_t complete_match;
  int16_t product_listing;
  int16_t file_column_mode;
  int16_t interactive_mode;
  int16_t paging_mode;
  char product_argument[kProductArgumentMax + 1];  // empty: no product filter
};

extern RunSettings g_settings;

// The argument vector made from a typed command line: entry 0 is the
// program's own argument 0, then the pieces of the line. No null entry ends it.
extern int g_interactive_argc;
extern char** g_interactive_argv;

// Sets interactive_mode when argument 1 is one of its spellings, and then
// reads the typed command line. 0 to go on, 1 after a reported failure.
int interactive_entry(int argc, char** argv);
int read_interactive_command_line(const char* program_name);
void trim_command_line(char* line);
// 1 when every entry was made, 0 at the first allocation that failed.
int split_command_line(const char* line, const char* program_name);
void free_interactive_arguments();

// Fills g_settings from the options. 0 with *first_word set to the index of
// the first search word (argc when there is none); 1 after a reported failure.
int parse_options(int argc, char** argv, int* first_word);

#endif  // NOMYX_CMDLINE_CMDLINE_H_
