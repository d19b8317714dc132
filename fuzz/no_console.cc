// The fuzz targets run without a console: no key is ever waiting, and the
// terminal is never touched. These take the place of the POSIX console keys.
#include "platform/platform.h"

bool plat_key_waiting() {
  return false;
}

int plat_read_key() {
  return -1;
}

int plat_console_height() {
  return 0;
}

bool plat_line_begin() {
  return false;
}
void plat_line_end() {}
LineEvent plat_line_read(TypedKey*) {
  return kLineClosed;
}
void plat_line_write(const char*, size_t) {}
int plat_line_columns() {
  return 80;
}
