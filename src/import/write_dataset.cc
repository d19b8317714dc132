#include "import/write_dataset.h"

#include <algorithm>
#include <cstring>

#include "config/format.h"
#include "import/choose_products.h"
#include "import/engines.h"
#include "import/find_duplicates.h"
#include "import/importer.h"
#include "import/layout.h"
#include "import/summary.h"
#include "search/dataline.h"

namespace {

const size_t kWriteBuffer = 1 << 20;

bool fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

bool append_output(Output* output, int file, const char* text, size_t length) {
  Chunk& chunk = output->chunk[file];
  if (!chunk_reserve(&chunk, length)) {
    if (output->error.empty()) output->error = "out of memory";
    return false;
  }
  memcpy(chunk.data + chunk.size, text, length);
  chunk.size += length;
  return true;
}

void flush_output(Output* output, int file, size_t at_least) {
  if (output->chunk[file].size < at_least) return;
  writer_put(output->writer, output->files.fds[file], &output->chunk[file], true);
}

}  // namespace

bool prepare_directory(const FileSystem& fs, const std::string& path, OutputDir* dir,
                       StatusLine* status, std::string* error) {
  dir->path = path;
  switch (fs.directory_state(path)) {
    case kDirectoryMissing:
      if (!fs.make_directory(path))
        return fail(error, "cannot make directory '" + path + "': " + fs.error());
      dir->created = true;
      break;
    case kNotADirectory:
      return fail(error, "'" + path + "' is no directory");
    case kDirectoryPresent:
      break;
  }
  dir->lock_fd = fs.lock_directory(path);
  if (dir->lock_fd < 0) {
    if (fs.lock_is_held()) return fail(error, "another import is writing to '" + path + "'");
    return fail(error, "cannot lock '" + path + "': " + fs.error());
  }
  // With the lock held no other import runs here: what a commit or a
  // temporary file of an import left now is left by one that was killed.
  std::string done;
  if (!recover_commit(fs, path, &done, error)) return false;
  if (!done.empty()) warn(status, "%s: %s", path.c_str(), done.c_str());
  std::vector<std::string> removed;
  if (!remove_dead_temp_files(fs, path, &removed, error)) return false;
  if (!removed.empty()) {
    std::string list;
    for (const std::string& name : removed) list += (list.empty() ? "" : ", ") + name;
    warn(status, "%s: removed what stopped imports left: %s", path.c_str(), list.c_str());
  }

  // The search program takes the first name that matches ignoring case when
  // the exact one is missing, and the exact one first: a nomyx.cfg beside a
  // new NOMYX.CFG would be read in its place.
  std::vector<std::string> names;
  if (!fs.list_directory(path, &names))
    return fail(error, "cannot read directory '" + path + "': " + fs.error());
  for (const char* wanted : kDataSetFiles)
    if (fs.entry_kind(path + "/" + wanted) == kOtherEntry)
      return fail(error, "'" + path + "/" + wanted + "' is no regular file");
  for (const std::string& name : names)
    for (const char* wanted : kDataSetFiles)
      if (name != wanted && fold_lower(name) == fold_lower(wanted))
        return fail(error, "'" + path + "' holds " + name + ", which the search program would " +
                               "take for " + wanted + "; rename or remove it first");
  return true;
}

void release_directory(const FileSystem& fs, OutputDir* dir, bool failed) {
  if (dir->lock_fd >= 0) fs.close(dir->lock_fd);
  dir->lock_fd = -1;
  if (failed && dir->created) fs.remove_directory(dir->path);
}

bool open_outputs(const FileSystem& fs, const std::string& dir, Output* output,
                  std::string* error) {
  for (int i = 0; i < kFileCount; ++i) {
    std::string prefix = std::string(".") + kDataSetFiles[i] + "-";
    int fd = fs.temp_file(dir, prefix.c_str(), &output->files.temp_paths[i]);
    output->files.fds[i] = fd;
    if (fd < 0 || !fs.use_default_mode(fd))
      return fail(error, "cannot write in '" + dir + "': " + fs.error());
  }
  return true;
}

bool write_lines(const ImportSettings& settings, Spilled* spilled, const ProductChoice& choice,
                 Output* output, ImportCounts* counts, std::string* error) {
  std::string config;
  if (!config_text(settings.version_text, titles_of(choice.stats, choice.products), &config)) {
    *error = "the configuration file would not be read back as written";
    return false;
  }
  append_output(output, kCfg, config.data(), config.size());
  std::vector<Cell> cells;
  std::string line;
  Walk walk;
  walk_start(&walk, spilled);
  while (output->error.empty() && walk_next(&walk, spilled, error)) {
    if (!lay_out(choice.column, choice.products.size(), walk.labels, walk.count, walk.file.size(),
                 &cells, counts)) {
      ++counts->without_label;
      continue;
    }
    line.resize(line_length(cells, walk.file.size(), true) + 2);
    size_t prv_length = format_line(&line[0], walk.file, cells);
    size_t file_part = 1 + walk.file.size();
    append_output(output, kPrv, line.data(), prv_length);
    ++counts->prv_lines;
    counts->longest_prv = std::max(counts->longest_prv, prv_length - 2);
    if (!settings.unique || !queue_take(&spilled->merged, walk.cursor.ordinal)) {
      append_output(output, kDat, line.data() + file_part, prv_length - file_part);
      ++counts->dat_lines;
      counts->longest_dat = std::max(counts->longest_dat, prv_length - file_part - 2);
    }
    flush_output(output, kDat, kWriteBuffer);
    flush_output(output, kPrv, kWriteBuffer);
    // A full disk ends the pass at once rather than after every report.
    if ((counts->prv_lines & 4095) == 0 && writer_failed(output->writer)) break;
  }
  spill_cursor_end(&walk.cursor);  // the pass may have ended early
  if (!output->error.empty()) *error = output->error;
  if (error->empty())
    for (int i = 0; i < kFileCount; ++i) flush_output(output, i, 0);
  // Everything handed over is written (or dropped after a failure) before
  // this returns.
  int failed_fd;
  std::string reason;
  if (!writer_wait(output->writer, &failed_fd, &reason) && error->empty()) {
    *error = "cannot write a temporary file: " + reason;
    for (int i = 0; i < kFileCount; ++i)
      if (output->files.fds[i] == failed_fd)
        *error = "cannot write '" + output->files.temp_paths[i] + "': " + reason;
  }
  if (!error->empty()) return false;
  if (counts->dat_lines == 0)
    return fail(error, "no report has a label in the chosen products; nothing to write");
  return true;
}

void discard_outputs(const FileSystem& fs, Output* output) {
  for (int i = 0; i < kFileCount; ++i) {
    if (output->files.fds[i] >= 0) fs.close(output->files.fds[i]);
    output->files.fds[i] = -1;
    if (!output->files.temp_paths[i].empty()) fs.remove(output->files.temp_paths[i]);
    output->files.temp_paths[i].clear();
  }
}

void free_output_buffers(Output* output) {
  for (Chunk& chunk : output->chunk) chunk_free(&chunk);
}
