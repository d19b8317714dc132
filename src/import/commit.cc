#include "import/commit.h"

#include "platform/files.h"
#include "search/dataline.h"

const char* const kDataSetFiles[kFileCount] = {kFileColumnDataFileName, kDataFileName,
                                               kConfigFileName};

namespace {

const char kJournalHead[] = "nomyx-import commit";
const char kBackupSuffix[] = "-earlier";

// One line of the journal: names within the directory.
struct Entry {
  std::string final_name;
  std::string temp_name;
  std::string backup_name;  // empty: no earlier file
};

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_random_part(const std::string& text, size_t start, size_t length) {
  if (text.size() < start + length) return false;
  for (size_t i = start; i < start + length; ++i) {
    char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// ".NOMYX.DAT-" and six letters or digits, for final name NOMYX.DAT.
bool is_temp_of(const std::string& name, const std::string& final_name) {
  std::string prefix = "." + final_name + "-";
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
         is_random_part(name, prefix.size(), 6);
}

std::string journal_text(const std::vector<Entry>& entries) {
  std::string text = std::string(kJournalHead) + "\n";
  for (const Entry& entry : entries)
    text += entry.final_name + " " + entry.temp_name + " " +
            (entry.backup_name.empty() ? "-" : entry.backup_name) + "\n";
  return text + "end\n";
}

// Reads a journal back; false unless it is whole and names only files of
// the data set and their temporary names in the directory.
bool parse_journal(const std::string& text, std::vector<Entry>* entries) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start != text.size() || lines.size() != kFileCount + 2) return false;
  if (lines.front() != kJournalHead || lines.back() != "end") return false;
  for (int i = 0; i < kFileCount; ++i) {
    const std::string& line = lines[i + 1];
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) return false;
    Entry entry{line.substr(0, first), line.substr(first + 1, second - first - 1),
                line.substr(second + 1)};
    if (entry.final_name != kDataSetFiles[i] || !is_temp_of(entry.temp_name, entry.final_name))
      return false;
    if (entry.backup_name == "-")
      entry.backup_name.clear();
    else if (entry.backup_name != entry.temp_name + kBackupSuffix)
      return false;
    entries->push_back(entry);
  }
  return true;
}

std::string in_dir(const std::string& dir, const std::string& name) {
  return dir + "/" + name;
}

// Undoes the renames of entries [0, done), the last first: each new file goes
// back to its temporary name, and the earlier one back from its link.
void undo_renames(const FileSystem& fs, const std::string& dir, const std::vector<Entry>& entries,
                  size_t done) {
  for (size_t i = done; i-- > 0;) {
    const Entry& entry = entries[i];
    std::string final_path = in_dir(dir, entry.final_name);
    if (fs.entry_kind(in_dir(dir, entry.temp_name)) == kNoEntry)
      fs.rename(final_path, in_dir(dir, entry.temp_name));
    if (!entry.backup_name.empty()) fs.rename(in_dir(dir, entry.backup_name), final_path);
  }
}

// Removes the links to the earlier files, then the journal.
bool end_commit(const FileSystem& fs, const std::string& dir, const std::vector<Entry>& entries,
                std::string* error) {
  for (const Entry& entry : entries)
    if (!entry.backup_name.empty()) fs.remove(in_dir(dir, entry.backup_name));
  std::string journal = in_dir(dir, kCommitJournal);
  if (!fs.remove(journal) || !fs.sync_directory(dir)) {
    *error = "cannot remove '" + journal + "': " + fs.error();
    return false;
  }
  return true;
}

}  // namespace

bool commit_new_files(const FileSystem& fs, const std::string& dir, NewFiles* files,
                      std::string* error) {
  for (int i = 0; i < kFileCount; ++i) {
    bool ok = fs.sync(files->fds[i]);
    if (!ok) *error = "cannot write '" + files->temp_paths[i] + "': " + fs.error();
    bool closed = fs.close(files->fds[i]);
    files->fds[i] = -1;
    if (ok && !closed) *error = "cannot write '" + files->temp_paths[i] + "': " + fs.error();
    if (!ok || !closed) return false;
  }
  // Signals wait until the renames are done: the set is never left half new
  // by an interrupt.
  plat_hold_interrupts(true);
  if (plat_interrupted()) {
    plat_hold_interrupts(false);
    *error = "interrupted";
    return false;
  }
  std::vector<Entry> entries;
  for (int i = 0; i < kFileCount; ++i) {
    Entry entry{kDataSetFiles[i], base_name(files->temp_paths[i]), ""};
    std::string backup = entry.temp_name + kBackupSuffix;
    if (fs.entry_kind(in_dir(dir, entry.final_name)) == kRegularFile &&
        fs.link(in_dir(dir, entry.final_name), in_dir(dir, backup)))
      entry.backup_name = backup;
    entries.push_back(entry);
  }
  bool ok = write_file_durably(fs, dir, kCommitJournal, journal_text(entries), error);
  size_t done = 0;
  for (; ok && done < entries.size(); ++done) {
    const Entry& entry = entries[done];
    if (!fs.rename(in_dir(dir, entry.temp_name), in_dir(dir, entry.final_name))) {
      *error = "cannot rename '" + in_dir(dir, entry.temp_name) + "' to '" +
               in_dir(dir, entry.final_name) + "': " + fs.error();
      ok = false;
      break;
    }
  }
  if (ok && !fs.sync_directory(dir)) {
    *error = "cannot sync directory '" + dir + "': " + fs.error();
    ok = false;
  }
  if (!ok) undo_renames(fs, dir, entries, done);
  // The journal is gone only once the set is whole again, old or new.
  std::string end_error;
  if (!end_commit(fs, dir, entries, &end_error) && ok) {
    *error = end_error;
    ok = false;
  }
  plat_hold_interrupts(false);
  return ok;
}

bool recover_commit(const FileSystem& fs, const std::string& dir, std::string* done,
                    std::string* error) {
  done->clear();
  std::string journal = in_dir(dir, kCommitJournal);
  if (fs.entry_kind(journal) == kNoEntry) return true;
  std::string text;
  std::vector<Entry> entries;
  if (!fs.read_small_file(journal, &text) || !parse_journal(text, &entries)) {
    *error = "'" + journal +
             "' is left from an import that was stopped while putting its files in place, "
             "but it cannot be read; check the data set in '" +
             dir + "' and remove it";
    return false;
  }
  plat_hold_interrupts(true);
  std::string renamed;
  size_t step = 0;
  bool ok = true;
  for (; step < entries.size(); ++step) {
    const Entry& entry = entries[step];
    std::string temp = in_dir(dir, entry.temp_name);
    if (fs.entry_kind(temp) == kNoEntry) continue;  // renamed before the stop
    if (!fs.rename(temp, in_dir(dir, entry.final_name))) {
      *error =
          "cannot rename '" + temp + "' to '" + in_dir(dir, entry.final_name) + "': " + fs.error();
      ok = false;
      break;
    }
    renamed += (renamed.empty() ? "" : ", ") + entry.final_name;
  }
  if (ok && !fs.sync_directory(dir)) {
    *error = "cannot sync directory '" + dir + "': " + fs.error();
    ok = false;
  }
  if (ok) {
    *done =
        "finished the commit of an import that was stopped while putting its files in "
        "place: " +
        (renamed.empty() ? std::string("all were in place") : renamed + " put in place");
  } else {
    undo_renames(fs, dir, entries, step);
    *done = "undid the commit of an import that was stopped while putting its files in place (" +
            *error + "): the earlier data set is back";
  }
  std::string end_error;
  bool ended = end_commit(fs, dir, entries, &end_error);
  plat_hold_interrupts(false);
  if (!ended) {
    *error = end_error;
    return false;
  }
  return true;
}

bool is_import_temp_name(const std::string& name) {
  for (const char* final_name : kDataSetFiles) {
    std::string prefix = std::string(".") + final_name + "-";
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // A new file, or the link to the earlier file made beside it.
    if (is_temp_of(name.substr(0, prefix.size() + 6), final_name) &&
        (name.size() == prefix.size() + 6 || name.substr(prefix.size() + 6) == kBackupSuffix))
      return true;
    // The links of earlier versions, named by process number.
    std::string earlier = prefix + "earlier-";
    if (name.size() > earlier.size() && name.compare(0, earlier.size(), earlier) == 0 &&
        name.find_first_not_of("0123456789", earlier.size()) == std::string::npos)
      return true;
  }
  // A journal being written; the spill and the sort runs, which lose their
  // names as soon as they are made.
  for (std::string prefix : {std::string(kCommitJournal) + "-", std::string(".nomyx-import-spill-"),
                             std::string(".nomyx-import-sort-")})
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        is_random_part(name, prefix.size(), 6))
      return true;
  return false;
}

bool remove_dead_temp_files(const FileSystem& fs, const std::string& dir,
                            std::vector<std::string>* removed, std::string* error) {
  std::vector<std::string> names;
  if (!fs.list_directory(dir, &names)) {
    *error = "cannot read directory '" + dir + "': " + fs.error();
    return false;
  }
  for (const std::string& name : names) {
    if (!is_import_temp_name(name) || fs.entry_kind(in_dir(dir, name)) != kRegularFile) continue;
    if (!fs.remove(in_dir(dir, name))) {
      *error = "cannot remove '" + in_dir(dir, name) +
               "', left by an import that was stopped: " + fs.error();
      return false;
    }
    removed->push_back(name);
  }
  return true;
}
