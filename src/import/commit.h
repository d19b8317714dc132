// Putting a new data set in place, whole or not at all, even when the import
// is killed at any instant.
//
// The three files are written beside their final names first. Then the
// earlier files get second names (links) to come back from, and a commit
// journal, DIR/.nomyx-commit, is written and made durable before the first
// rename and removed after the last. It is text, one line each:
//
//   nomyx-import commit
//   NOMYX.PRV .NOMYX.PRV-AbC123 .NOMYX.PRV-AbC123-earlier
//   NOMYX.DAT .NOMYX.DAT-dEf456 -
//   NOMYX.CFG .NOMYX.CFG-gHi789 .NOMYX.CFG-gHi789-earlier
//   end
//
// naming in rename order each final file, the new file renamed onto it and
// the link to the earlier file ("-" when there was none). Every new file is
// complete before the journal exists, so an import that finds one finishes
// the commit: the new files still present are renamed into place (those gone
// were renamed already). Should a rename fail, the renames made are undone
// from the links instead, and the earlier set comes back.
#ifndef NOMYX_IMPORT_COMMIT_H_
#define NOMYX_IMPORT_COMMIT_H_

#include <string>
#include <vector>

#include "config/format.h"
#include "import/file_system.h"

// The files of a data set, and the order of the renames: the configuration
// goes last, so that a reader that sees the new product line sees the new
// lines too.
enum { kPrv, kDat, kCfg, kFileCount };
extern const char* const kDataSetFiles[kFileCount];

// The new files, complete, written and open, beside their final names.
struct NewFiles {
  std::string temp_paths[kFileCount];
  int fds[kFileCount] = {-1, -1, -1};
};

// Syncs and closes the new files and renames them into place. On failure
// nothing of the earlier set has changed, and the new files are still at
// their temporary names (closed) for the caller to remove.
bool commit_new_files(const FileSystem& fs, const std::string& dir, NewFiles* files,
                      std::string* error);

// Finishes a commit that an import killed in its midst left in dir, if any
// (the caller holds dir's lock). *done says what was done, empty when there
// was no journal. False when the journal cannot be read or neither set could
// be made whole.
bool recover_commit(const FileSystem& fs, const std::string& dir, std::string* done,
                    std::string* error);

// True for the names of the temporary files that an import makes in its
// output directory: new files, links to earlier files, journals being
// written, and the spill and sort files for the instant before they lose
// their names.
bool is_import_temp_name(const std::string& name);

// Removes the temporary files that imports killed earlier left in dir. Only
// for an import that holds dir's lock (then no other import is running
// there) and has finished a left commit. *removed receives their names.
bool remove_dead_temp_files(const FileSystem& fs, const std::string& dir,
                            std::vector<std::string>* removed, std::string* error);

#endif  // NOMYX_IMPORT_COMMIT_H_
