#include "import/input.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace {

const size_t kRawBufferSize = 1 << 18;
// A piece from a pipe is read once it holds this much, or once this many
// seconds have passed.
const size_t kMinPiece = 1 << 20;
const double kSlowInput = 0.2;

// An open input: raw bytes from a file descriptor, inflated when they are gzip.
struct Source {
  int fd = -1;
  bool gzip = false;
  bool raw_end = false;     // the file has no more bytes
  bool stream_end = false;  // the gzip data ended with its last member
  z_stream z;
  bool z_ready = false;
  char raw[kRawBufferSize];
  size_t raw_length = 0;  // plain input: bytes in raw not yet handed out
};

bool read_raw(Source* source, std::string* error) {
  long n = plat_read(source->fd, source->raw, sizeof source->raw);
  if (n < 0) {
    *error = plat_interrupted() ? "interrupted" : std::string("cannot read: ") + plat_error_text();
    return false;
  }
  if (n == 0) source->raw_end = true;
  source->raw_length = static_cast<size_t>(n);
  return true;
}

// Reads up to room bytes of JSON; 0 at the end, -1 on failure.
long fill(Source* source, char* out, size_t room, std::string* error) {
  if (!source->gzip) {
    if (source->raw_length > 0) {
      size_t n = source->raw_length < room ? source->raw_length : room;
      memcpy(out, source->raw, n);
      memmove(source->raw, source->raw + n, source->raw_length - n);
      source->raw_length -= n;
      return static_cast<long>(n);
    }
    long n = plat_read(source->fd, out, room);
    if (n < 0)
      *error =
          plat_interrupted() ? "interrupted" : std::string("cannot read: ") + plat_error_text();
    return n;
  }
  z_stream& z = source->z;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(room > (1u << 30) ? (1u << 30) : room);
  while (z.avail_out > 0 && !source->stream_end) {
    if (z.avail_in == 0) {
      if (source->raw_end) {
        *error = "the gzip data ends early";
        return -1;
      }
      if (!read_raw(source, error)) return -1;
      z.next_in = reinterpret_cast<Bytef*>(source->raw);
      z.avail_in = static_cast<uInt>(source->raw_length);
      if (z.avail_in == 0) continue;
    }
    int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      // Another member may follow, as in files joined with cat.
      if (z.avail_in == 0) {
        if (!source->raw_end && !read_raw(source, error)) return -1;
        if (source->raw_length == 0 || source->raw_end) {
          source->stream_end = true;
          break;
        }
        z.next_in = reinterpret_cast<Bytef*>(source->raw);
        z.avail_in = static_cast<uInt>(source->raw_length);
      }
      inflateReset(&z);
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      *error = std::string("damaged gzip data") + (z.msg ? std::string(" (") + z.msg + ")" : "");
      return -1;
    }
  }
  return static_cast<long>(z.next_out - reinterpret_cast<Bytef*>(out));
}

bool open_source(Source* source, const std::string& path, std::string* error) {
  if (path == "-") {
    source->fd = 0;
  } else {
    source->fd = plat_open_read(path.c_str());
    if (source->fd < 0) {
      *error = std::string("cannot open: ") + plat_error_text();
      return false;
    }
  }
  // The first bytes tell gzip data from plain text.
  while (source->raw_length < 2 && !source->raw_end) {
    long n = plat_read(source->fd, source->raw + source->raw_length,
                       sizeof source->raw - source->raw_length);
    if (n < 0) {
      *error =
          plat_interrupted() ? "interrupted" : std::string("cannot read: ") + plat_error_text();
      return false;
    }
    if (n == 0) source->raw_end = true;
    source->raw_length += static_cast<size_t>(n);
  }
  const unsigned char* magic = reinterpret_cast<const unsigned char*>(source->raw);
  if (source->raw_length >= 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    source->gzip = true;
    memset(&source->z, 0, sizeof source->z);
    if (inflateInit2(&source->z, 15 + 16) != Z_OK) {
      *error = "cannot start zlib";
      return false;
    }
    source->z_ready = true;
    source->z.next_in = reinterpret_cast<Bytef*>(source->raw);
    source->z.avail_in = static_cast<uInt>(source->raw_length);
  }
  return true;
}

void close_source(Source* source) {
  if (source->z_ready) inflateEnd(&source->z);
  if (source->fd > 0) plat_close(source->fd);
}

}  // namespace

uint64_t count_line_feeds(const char* data, size_t length) {
  uint64_t count = 0;
  const char* end = data + length;
  while (const void* found = memchr(data, '\n', static_cast<size_t>(end - data))) {
    ++count;
    data = static_cast<const char*>(found) + 1;
  }
  return count;
}

bool read_input(const std::string& path, JsonReader* reader, const ReportHandler& handler,
                const InputProgress& progress, uint64_t* total, std::string* error) {
  Source* source = new Source;
  if (!open_source(source, path, error)) {
    close_source(source);
    delete source;
    return false;
  }
  // The buffer grows beyond its window only for a report that does not fit,
  // and never beyond the largest report.
  JsonReaderSizes sizes = json_reader_sizes(reader);
  size_t capacity = sizes.window;
  size_t most = sizes.max_document + 1 > capacity ? sizes.max_document + 1 : capacity;
  char* buffer = static_cast<char*>(malloc(capacity + kJsonPadding));
  size_t length = 0;
  uint64_t line = 1;
  uint64_t bytes = 0;
  bool at_end = false;
  bool first = true;
  bool ok = buffer != nullptr;
  if (!ok) *error = "out of memory";
  while (ok) {
    // Fill the buffer; from a slow pipe, take what has come once a while has
    // passed, so that the reports (and the progress line) do not wait for it.
    double started = plat_seconds();
    while (!at_end && length < capacity) {
      size_t wanted = capacity - length;
      long n = fill(source, buffer + length, wanted, error);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) at_end = true;
      length += static_cast<size_t>(n);
      bytes += static_cast<uint64_t>(n);
      if (static_cast<size_t>(n) < wanted && length >= kMinPiece) break;
      if (static_cast<size_t>(n) < wanted && plat_seconds() - started > kSlowInput) break;
    }
    if (!ok) break;
    if (plat_interrupted()) {
      *error = "interrupted";
      ok = false;
      break;
    }
    if (first) {
      first = false;
      if (length >= 3 && memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) {
        memmove(buffer, buffer + 3, length - 3);
        length -= 3;
      }
    }
    memset(buffer + length, ' ', kJsonPadding);
    size_t done = 0;
    if (length > 0) {
      std::string failure;
      done = read_json_region(reader, buffer, length, at_end, line, handler, &failure);
      if (!failure.empty()) {
        *error = failure;
        ok = false;
        break;
      }
      line += count_line_feeds(buffer, done);
      memmove(buffer, buffer + done, length - done);
      length -= done;
    }
    progress.on_bytes(progress.context, bytes);
    if (at_end) break;
    if (length == capacity) {
      // One report fills the whole buffer: make room, up to the largest.
      size_t larger_capacity = capacity * 2 < most ? capacity * 2 : most;
      char* larger = larger_capacity > capacity
                         ? static_cast<char*>(realloc(buffer, larger_capacity + kJsonPadding))
                         : nullptr;
      if (!larger) {
        *error = larger_capacity > capacity
                     ? "out of memory for a report of more than " + std::to_string(capacity >> 20) +
                           " MB"
                     : "line " + std::to_string(line) + ": " + report_too_large(sizes.max_document);
        ok = false;
        break;
      }
      buffer = larger;
      capacity = larger_capacity;
    }
  }
  free(buffer);
  close_source(source);
  delete source;
  *total = bytes;
  return ok;
}
