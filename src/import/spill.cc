#include "import/spill.h"

#include <cstring>

namespace {

// Lengths 0 to 256 stand for themselves; this one for a label too long to keep.
const uint32_t kTooLongCode = 257;
const size_t kFlushSize = 1 << 20;
const size_t kWindowSize = 16 << 20;

inline char* put_number(char* out, uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

inline uint64_t get_number(const uint8_t** position) {
  if (**position < 0x80) return *(*position)++;
  uint64_t value = 0;
  int shift = 0;
  const uint8_t* p = *position;
  while (*p & 0x80) {
    value |= static_cast<uint64_t>(*p++ & 0x7f) << shift;
    shift += 7;
  }
  value |= static_cast<uint64_t>(*p++) << shift;
  *position = p;
  return value;
}

const size_t kNumberMax = 10;

}  // namespace

size_t spill_bound(std::string_view file, const Report& report) {
  return 4 + 2 * kNumberMax + file.size() + report.labels.size() * 2 * kNumberMax +
         report.text_length;
}

size_t spill_encode(char* out, std::string_view file, const Report& report) {
  // A report begins with its length, so that a pass can step over it.
  char* p = out + 4;
  p = put_number(p, file.size());
  memcpy(p, file.data(), file.size());
  p += file.size();
  p = put_number(p, report.labels.size());
  for (const ReportLabel& label : report.labels) {
    p = put_number(p, static_cast<uint64_t>(label.engine));
    if (label.length == kLabelTooLong) {
      p = put_number(p, kTooLongCode);
    } else {
      p = put_number(p, label.length);
      memcpy(p, report.text.data() + label.offset, label.length);
      p += label.length;
    }
  }
  uint32_t length = static_cast<uint32_t>(p - out - 4);
  memcpy(out, &length, 4);
  return static_cast<size_t>(p - out);
}

bool spill_open(SpillWriter* spill, const std::string& dir, Writer* writer) {
  std::string path;
  spill->fd = plat_temp_file(dir, ".nomyx-import-spill-", &path);
  if (spill->fd < 0) {
    spill->error = "cannot make a temporary file in '" + dir + "': " + plat_error_text();
    return false;
  }
  plat_remove(path);  // gone with the process, whatever ends it
  spill->writer = writer;
  if (!chunk_reserve(&spill->buffer, 2 * kFlushSize)) {
    spill->error = "out of memory";
    return false;
  }
  return true;
}

namespace {

// Hands the buffered records over, to the writer or straight to the file.
bool spill_hand_over(SpillWriter* spill) {
  spill->size += spill->buffer.size;
  if (spill->writer) {
    writer_put(spill->writer, spill->fd, &spill->buffer, false);
    return true;
  }
  bool ok = plat_write_all(spill->fd, spill->buffer.data, spill->buffer.size);
  spill->buffer.size = 0;
  if (!ok) spill->error = std::string("cannot write a temporary file: ") + plat_error_text();
  return ok;
}

}  // namespace

bool spill_add(SpillWriter* spill, std::string_view file, const Report& report) {
  if (!spill->error.empty()) return false;
  size_t bound = spill_bound(file, report);
  if (!chunk_reserve(&spill->buffer, bound)) {
    spill->error = "out of memory";
    return false;
  }
  spill->buffer.size += spill_encode(spill->buffer.data + spill->buffer.size, file, report);
  ++spill->reports;
  return spill->buffer.size < kFlushSize || spill_hand_over(spill);
}

bool spill_flush(SpillWriter* spill) {
  if (!spill->error.empty()) return false;
  if (spill->buffer.size > 0 && !spill_hand_over(spill)) return false;
  int failed_fd;
  std::string reason;
  if (spill->writer && !writer_wait(spill->writer, &failed_fd, &reason) && failed_fd == spill->fd) {
    spill->error = "cannot write a temporary file: " + reason;
    return false;
  }
  return true;
}

void spill_close(SpillWriter* spill) {
  chunk_free(&spill->buffer);
  if (spill->fd >= 0) plat_close(spill->fd);
  spill->fd = -1;
}

void spill_cursor_file(SpillCursor* cursor, int fd, uint64_t size) {
  cursor->fd = fd;
  cursor->size = size;
  cursor->offset = 0;
  cursor->window = Mapping{nullptr, 0};
  cursor->window_start = 0;
  cursor->ordinal = UINT64_MAX;
  cursor->error.clear();
}

void spill_cursor_end(SpillCursor* cursor) {
  plat_unmap(&cursor->window);
}

namespace {

// Makes [offset, offset + length) of the file visible in the window.
bool cursor_see(SpillCursor* cursor, uint64_t length) {
  uint64_t end = cursor->offset + length;
  if (end > cursor->size) {
    cursor->error = "a temporary file is damaged";
    return false;
  }
  if (cursor->offset >= cursor->window_start && end <= cursor->window_start + cursor->window.size)
    return true;
  plat_unmap(&cursor->window);
  uint64_t start = cursor->offset & ~static_cast<uint64_t>(4095);
  uint64_t size = end - start > kWindowSize ? end - start : kWindowSize;
  if (start + size > cursor->size) size = cursor->size - start;
  if (!plat_map_range(cursor->fd, start, size, &cursor->window)) {
    cursor->error = std::string("cannot read a temporary file: ") + plat_error_text();
    return false;
  }
  cursor->window_start = start;
  return true;
}

}  // namespace

bool spill_next(SpillCursor* cursor, std::string_view* file, uint32_t* label_count,
                const uint8_t** labels) {
  if (cursor->offset >= cursor->size) return false;
  if (!cursor_see(cursor, 4)) return false;
  uint32_t record_length;
  memcpy(&record_length, cursor->window.data + (cursor->offset - cursor->window_start), 4);
  if (!cursor_see(cursor, 4 + static_cast<uint64_t>(record_length))) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(cursor->window.data) +
                     (cursor->offset - cursor->window_start) + 4;
  cursor->offset += 4 + static_cast<uint64_t>(record_length);
  size_t file_length = get_number(&p);
  *file = std::string_view(reinterpret_cast<const char*>(p), file_length);
  p += file_length;
  *label_count = static_cast<uint32_t>(get_number(&p));
  *labels = p;
  ++cursor->ordinal;
  return true;
}

void spill_label(const uint8_t** labels, SpillLabel* label) {
  label->engine = static_cast<int>(get_number(labels));
  uint64_t length = get_number(labels);
  label->text = reinterpret_cast<const char*>(*labels);
  if (length == kTooLongCode) {
    label->length = kLabelTooLong;
  } else {
    label->length = static_cast<uint32_t>(length);
    *labels += length;
  }
}
