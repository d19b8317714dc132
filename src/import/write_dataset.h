// Writing the data set: the output directory made or checked and locked,
// what killed imports left there settled, the three files written beside
// their final names and then put in place together.
#ifndef NOMYX_IMPORT_WRITE_DATASET_H_
#define NOMYX_IMPORT_WRITE_DATASET_H_

#include <string>

#include "import/commit.h"
#include "import/file_system.h"
#include "import/writer.h"

struct ImportCounts;
struct ImportSettings;
struct ProductChoice;
struct Spilled;
struct StatusLine;

struct OutputDir {
  std::string path;
  bool created = false;  // by this run
  int lock_fd = -1;
};

// Makes the directory when missing (or checks it), takes its lock, finishes
// a commit that a killed import left, and removes the temporary files that
// killed imports left (saying so on status).
bool prepare_directory(const FileSystem& fs, const std::string& path, OutputDir* dir,
                       StatusLine* status, std::string* error);
// Lets the lock go; removes the directory when this run made it and failed.
void release_directory(const FileSystem& fs, OutputDir* dir, bool failed);

struct Output {
  NewFiles files;
  Writer* writer = nullptr;
  Chunk chunk[kFileCount];
  std::string error;  // the first failure
};

// Makes the three new files beside their final names.
bool open_outputs(const FileSystem& fs, const std::string& dir, Output* output, std::string* error);

// Writes NOMYX.CFG and a line per report that is not a duplicate to the new
// files, and waits until every byte is written.
bool write_lines(const ImportSettings& settings, Spilled* spilled, const ProductChoice& choice,
                 Output* output, ImportCounts* counts, std::string* error);

// After a failure: closes and removes the new files.
void discard_outputs(const FileSystem& fs, Output* output);
void free_output_buffers(Output* output);

#endif  // NOMYX_IMPORT_WRITE_DATASET_H_
