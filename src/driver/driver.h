// The program's start-up order, its paths and its exit clean-up.
#ifndef NOMYX_DRIVER_DRIVER_H_
#define NOMYX_DRIVER_DRIVER_H_

#include "config/config.h"

const int kPathMax = 259;

extern char g_config_path[kPathMax + 1];
extern char g_data_path[kPathMax + 1];
extern DirectoryOrigin g_directory_origin;

// Runs the program; returns the exit status.
int nomyx_main(int argc, char** argv);

#endif  // NOMYX_DRIVER_DRIVER_H_
