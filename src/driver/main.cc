#include "driver/driver.h"

int main(int argc, char** argv) {
  return nomyx_main(argc, argv);
}
