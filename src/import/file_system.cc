#include "import/file_system.h"

namespace {

bool read_small_file(const std::string& path, std::string* content) {
  int fd = plat_open_read(path.c_str());
  if (fd < 0) return false;
  content->clear();
  char buffer[4096];
  long n;
  while ((n = plat_read(fd, buffer, sizeof buffer)) > 0 && content->size() < (1 << 20))
    content->append(buffer, static_cast<size_t>(n));
  plat_close(fd);
  return n == 0;
}

const FileSystem kRealFileSystem = {
    plat_error_text,
    plat_temp_file,
    plat_use_default_mode,
    plat_write_all,
    plat_sync,
    plat_close,
    plat_rename,
    plat_remove,
    plat_link,
    plat_sync_directory,
    plat_entry_kind,
    plat_directory_state,
    plat_make_directory,
    plat_remove_directory,
    plat_lock_directory,
    plat_lock_is_held,
    plat_list_directory,
    read_small_file,
};

}  // namespace

const FileSystem& real_file_system() {
  return kRealFileSystem;
}

bool write_file_durably(const FileSystem& fs, const std::string& dir, const std::string& name,
                        const std::string& content, std::string* error) {
  std::string temp;
  int fd = fs.temp_file(dir, (name + "-").c_str(), &temp);
  if (fd < 0) {
    *error = "cannot make a file in '" + dir + "': " + fs.error();
    return false;
  }
  bool ok = fs.write_all(fd, content.data(), content.size()) && fs.sync(fd);
  if (!ok) *error = "cannot write '" + temp + "': " + fs.error();
  if (!fs.close(fd) && ok) {
    *error = "cannot write '" + temp + "': " + fs.error();
    ok = false;
  }
  if (ok && !fs.rename(temp, dir + "/" + name)) {
    *error = "cannot rename '" + temp + "' to '" + dir + "/" + name + "': " + fs.error();
    ok = false;
  }
  if (!ok) {
    fs.remove(temp);
    return false;
  }
  if (!fs.sync_directory(dir)) {
    *error = "cannot sync directory '" + dir + "': " + fs.error();
    return false;
  }
  return true;
}
