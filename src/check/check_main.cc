// nomyx-check: reports where a data set goes past the format's limits.
#include <cstdio>
#include <cstring>
#include <string>

#include "check/check.h"

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    fputs(
        "Usage: nomyx-check DIR\n"
        "Reads the Nomyx data set in DIR as the search program does and reports\n"
        "every line over 503 characters, every value over 256, every line whose\n"
        "column count differs from the product line, control bytes in values, and\n"
        "every product that -p cannot pick out by its name. Exit status 0 when the\n"
        "set is clean, 1 when not.\n",
        stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0') {
    fputs("nomyx-check: give one data set directory; see nomyx-check --help\n", stderr);
    return 1;
  }
  std::string dir = argv[1];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return check_data_set(dir, stdout) == 0 ? 0 : 1;
}
