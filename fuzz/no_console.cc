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
