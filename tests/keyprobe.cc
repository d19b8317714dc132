// Reads console keys as Nomyx does and prints each code on a line of its own,
// until it reads "q" or there is no console input.
//
// keyprobe          prints "ready" before each read.
// keyprobe waiting  prints "w0" or "w1" (is a key waiting?) before each read,
//                   then polls until a key is waiting and reads it.
// keyprobe read-then-waiting
//                   reads the first key as plain keyprobe does, then goes on
//                   as keyprobe waiting. (Wine's console starts to watch the
//                   terminal only when something first reads from it.)
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  bool waiting_mode = strcmp(mode, "waiting") == 0;
  bool read_first = strcmp(mode, "read-then-waiting") == 0;
  for (;;) {
    if (waiting_mode) {
      printf("w%d\n", plat_key_waiting() ? 1 : 0);
      fflush(stdout);
      while (!plat_key_waiting()) usleep(1000);
    } else {
      printf("ready\n");
      fflush(stdout);
    }
    int key = plat_read_key();
    printf("%d\n", key);
    fflush(stdout);
    if (key == 'q' || key == -1) return 0;
    if (read_first) waiting_mode = true;
  }
}
