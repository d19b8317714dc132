#include "cmdline/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "console/messages.h"

RunSettings g_settings;
int g_interactive_argc = 0;
char** g_interactive_argv = nullptr;

namespace {

enum Option { kHelp, kInfo, kComplete, kFileColumn, kListing, kPaging, kProduct, kUnknown };

// The options in the order they are tried, each with its four spellings.
const struct {
  char letter;
  Option option;
} kOptions[] = {{'h', kHelp},    {'w', kInfo},   {'c', kComplete}, {'f', kFileColumn},
                {'l', kListing}, {'m', kPaging}, {'p', kProduct}};

// True when argument is exactly "-x", "-X", "/x" or "/X" for letter x.
bool is_spelling(const char* argument, char letter) {
  return (argument[0] == '-' || argument[0] == '/') &&
         (argument[1] == letter || argument[1] == letter - ('a' - 'A')) && argument[2] == '\0';
}

Option find_option(const char* argument) {
  for (const auto& entry : kOptions)
    if (is_spelling(argument, entry.letter)) return entry.option;
  return kUnknown;
}

bool is_separator(char c) {
  return c == ' ' || c == '\t';
}

// Trims the typed line and splits it into the interactive argument vector.
int split_typed_line(char* line, const char* program_name) {
  trim_command_line(line);
  if (!split_command_line(line, program_name)) return report_error(1, kMsgMemory);
  return 0;
}

}  // namespace

int interactive_entry(int argc, char** argv) {
  if (argc > 1 && is_spelling(argv[1], 'i')) g_settings.interactive_mode = 1;
  if (!g_settings.interactive_mode) return 0;
  return read_interactive_command_line(argv[0]);
}

int read_interactive_command_line(const char* program_name) {
  con_write(stdout, kInteractivePrompt);
  con_flush(stdout);

  char line[kCommandLineMax + 1];
  // At a terminal the line is edited; anything else is read as it comes.
  if (read_edited_line(con_is_terminal(stdout) ? kInteractivePrompt : "", line, sizeof line) == 0)
    return split_typed_line(line, program_name);

  size_t length = 0;
  bool too_long = false;
  int c;
  while ((c = getchar()) != EOF && c != '\n') {
    if (length < kCommandLineMax) {
      line[length++] = static_cast<char>(c);
    } else if (!(c == '\r' && length == kCommandLineMax)) {
      too_long = true;  // read on to the line end, so none of it is left for the shell
    }
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  if (too_long) return report_error(1, kMsgLineTooLong);
  return split_typed_line(line, program_name);
}

void trim_command_line(char* line) {
  size_t length = strlen(line);
  while (length > 0 && is_separator(line[length - 1])) line[--length] = '\0';
  size_t blanks = 0;
  while (line[blanks] == ' ') ++blanks;
  if (blanks > 0) memmove(line, line + blanks, length - blanks + 1);
}

int split_command_line(const char* line, const char* program_name) {
  int separators = 0;
  for (const char* p = line; *p; ++p) separators += is_separator(*p);

  g_interactive_argc = separators + 2;
  g_interactive_argv = static_cast<char**>(calloc(g_interactive_argc, sizeof(char*)));
  if (!g_interactive_argv) return 0;

  size_t name_length = strlen(program_name);
  g_interactive_argv[0] = static_cast<char*>(calloc(name_length + 1, 1));
  if (!g_interactive_argv[0]) return 0;
  memcpy(g_interactive_argv[0], program_name, name_length);

  const char* piece = line;
  for (int i = 1; i < g_interactive_argc; ++i) {
    size_t length = 0;
    while (piece[length] && !is_separator(piece[length])) ++length;
    g_interactive_argv[i] = static_cast<char*>(calloc(length + 1, 1));
    if (!g_interactive_argv[i]) return 0;
    memcpy(g_interactive_argv[i], piece, length);
    piece += length;
    if (*piece) ++piece;  // exactly one separator
  }
  return 1;
}

void free_interactive_arguments() {
  if (!g_interactive_argv) return;
  for (int i = 0; i < g_interactive_argc; ++i) free(g_interactive_argv[i]);
  free(g_interactive_argv);
  g_interactive_argv = nullptr;
  g_interactive_argc = 0;
}

int parse_options(int argc, char** argv, int* first_word) {
  int i = 1;
  for (; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-' && argument[0] != '/') break;
    switch (find_option(argument)) {
      case kHelp:
        return report_error(1, kUsageText);
      case kInfo:
        return report_error(1, kInfoText);
      case kComplete:
        g_settings.complete_match = 1;
        break;
      case kFileColumn:
        g_settings.file_column_mode = 1;
        break;
      case kListing:
        g_settings.product_listing = 1;
        break;
      case kPaging:
        g_settings.paging_mode = 1;
        break;
      case kProduct: {
        if (argc - i == 1) return report_error(1, kUsageText);
        ++i;
        ProductArgumentCheck check = check_product_argument(argv[i]);
        if (check == kProductArgumentTooLong) return report_error(1, kMsgProductTooLong);
        // The run keeps the argument, refused or not, as the message shows it.
        copy_if_fits(g_settings.product_argument, sizeof g_settings.product_argument, argv[i]);
        if (check == kProductArgumentIsOption)
          return report_error(1, kMsgUnknownProduct, g_settings.product_argument);
        break;
      }
      case kUnknown:
        return report_error(1, kUsageText);
    }
  }
  *first_word = i;
  return 0;
}
