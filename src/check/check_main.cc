// nomyx-check: reports every place where the search program would read a
// data set otherwise than its files say.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "check/check.h"
#include "config/format.h"
#include "console/console.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "Usage: nomyx-check DIR\n"
    "Reads the Nomyx data set in DIR as the search program does and reports\n"
    "every place where it would read something other than the files say: lines\n"
    "and values cut at the format's limits, lines whose columns differ from the\n"
    "product line, control characters in values, and products that -p cannot\n"
    "pick out by their names.\n"
    "\n"
    "Exit status: 0 when the set has no flaw, 1 when it has flaws, 2 when it\n"
    "could not be checked (a missing or unreadable directory or file).\n";

// Writes one line to the stream; on a terminal its text is shown, not
// obeyed: control characters from the set become visible.
void write_line(FILE* stream, const std::string& text) {
  std::vector<char> shown(con_shown_size(text.size()));
  con_append_text(shown.data(), shown.size(), 0, text.c_str(), plat_is_terminal(stream));
  fputs(shown.data(), stream);
  fputc('\n', stream);
}

bool same_name(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_char(static_cast<unsigned char>(a[i])) != fold_char(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    fputs("nomyx-check " NOMYX_VERSION "\n", stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    fputs("nomyx-check: give one data set directory; see nomyx-check --help\n", stderr);
    return kCheckFailed;
  }
  std::string dir = argv[1];
  while (dir.size() > 1 && dir.back() == kPathSeparator) dir.pop_back();

  std::vector<Flaw> flaws;
  CheckOutcome outcome = check_directory(dir, &flaws);
  uint64_t count = 0;
  // Nothing of the set was read when the directory or its configuration
  // file failed: then there is nothing to count.
  bool read = !(flaws.size() == 1 && flaws[0].kind == kFailure &&
                (flaws[0].file.empty() || same_name(flaws[0].file, kConfigFileName)));
  for (const Flaw& flaw : flaws) {
    std::string where = dir;
    if (!flaw.file.empty()) where += kPathSeparator + flaw.file;
    if (flaw.line) where += ":" + std::to_string(flaw.line);
    switch (flaw.kind) {
      case kFlaw:
        ++count;
        write_line(stdout, where + ": " + flaw.text);
        break;
      case kNote:
        write_line(stdout, where + ": note: " + flaw.text);
        break;
      case kFailure:
        fflush(stdout);
        write_line(stderr, "nomyx-check: " + where + ": " + flaw.text);
        break;
    }
  }
  // The count, unless the set could not be read at all.
  if (read)
    write_line(stdout,
               count == 0 ? dir + ": no flaws"
                          : dir + ": " + std::to_string(count) + " flaw" + (count == 1 ? "" : "s"));
  return outcome;
}
