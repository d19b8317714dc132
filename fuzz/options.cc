// The option parser and the split of a typed command line against their
// models. The input is either a typed line, or arguments separated by NUL
// bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstring>

#include "cmdline/cmdline.h"
#include "reference.h"

namespace {

struct Parsed {
  int status = 0;
  int first_word = 0;
  bool complete_match = false;
  bool file_column_mode = false;
  bool product_listing = false;
  bool paging_mode = false;
  std::string product;
};

Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) break;
    char letter = arg.size() == 2 ? arg[1] : '\0';
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    switch (letter) {
      case 'c':
        parsed.complete_match = true;
        break;
      case 'f':
        parsed.file_column_mode = true;
        break;
      case 'l':
        parsed.product_listing = true;
        break;
      case 'm':
        parsed.paging_mode = true;
        break;
      case 'p':
        if (i + 1 == args.size()) return parsed.status = 1, parsed;
        ++i;
        if (args[i].size() > kProductArgumentMax) return parsed.status = 1, parsed;
        parsed.product = args[i];
        if (!parsed.product.empty() && (parsed.product[0] == '-' || parsed.product[0] == '/'))
          return parsed.status = 1, parsed;
        break;
      default:  // help, info, anything else
        parsed.status = 1;
        return parsed;
    }
  }
  parsed.first_word = static_cast<int>(i);
  return parsed;
}

void check_parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  memset(&g_settings, 0, sizeof g_settings);
  int first_word = -1;
  int status = parse_options(static_cast<int>(argv.size()), argv.data(), &first_word);
  Parsed expected = parse(args);
  REF_CHECK(status == expected.status);
  if (status == 0) REF_CHECK(first_word == expected.first_word);
  REF_CHECK(expected.complete_match == (g_settings.complete_match != 0));
  REF_CHECK(expected.file_column_mode == (g_settings.file_column_mode != 0));
  REF_CHECK(expected.product_listing == (g_settings.product_listing != 0));
  REF_CHECK(expected.paging_mode == (g_settings.paging_mode != 0));
  REF_CHECK(expected.product == g_settings.product_argument);
}

bool is_separator(char c) {
  return c == ' ' || c == '\t';
}

// Trailing blanks and tabs go, then leading blanks (not tabs); every single
// blank or tab then ends a piece.
std::vector<std::string> split_typed_line(std::string line) {
  while (!line.empty() && is_separator(line.back())) line.pop_back();
  line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                 : line.find_first_not_of(' '));
  std::vector<std::string> pieces = {"nomyx", ""};
  for (char c : line) {
    if (is_separator(c)) {
      pieces.push_back("");
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every refused option reports the usage text or a message on the error
  // stream; libFuzzer and the sanitizers write to the file descriptor itself.
  stderr = fopen("/dev/null", "w");
  return stderr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  bool typed = input.ConsumeBool();
  std::string bytes = input.ConsumeRemainingBytesAsString();
  if (!typed) {
    std::vector<std::string> args = {"nomyx"};
    for (size_t at = 0; at <= bytes.size() && args.size() < 20;) {
      size_t end = bytes.find('\0', at);
      if (end == std::string::npos) end = bytes.size();
      args.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    check_parse(args);
    return 0;
  }
  // A typed line: up to its line end, at most kCommandLineMax characters.
  std::string line = ref::c_text(bytes.substr(0, bytes.find_first_of("\r\n")));
  line = line.substr(0, kCommandLineMax);
  char buffer[kCommandLineMax + 1];
  memcpy(buffer, line.c_str(), line.size() + 1);
  trim_command_line(buffer);
  REF_CHECK(split_command_line(buffer, "nomyx") == 1);
  std::vector<std::string> expected = split_typed_line(line);
  REF_CHECK(static_cast<int>(expected.size()) == g_interactive_argc);
  std::vector<std::string> got(g_interactive_argv, g_interactive_argv + g_interactive_argc);
  free_interactive_arguments();
  REF_CHECK(got == expected);
  check_parse(got);
  return 0;
}
