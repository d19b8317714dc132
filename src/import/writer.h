// Writes on a thread of their own: the importer hands over full buffers and
// goes on reading and formatting while the system copies the bytes out. One
// writer serves several files, in the order the buffers were handed over.
#ifndef NOMYX_IMPORT_WRITER_H_
#define NOMYX_IMPORT_WRITER_H_

#include <cstddef>
#include <string>

#include "import/file_system.h"

// A buffer of bytes to write.
struct Chunk {
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

// Makes room for more bytes at the end; false when memory runs out.
bool chunk_reserve(Chunk* chunk, size_t more);
void chunk_free(Chunk* chunk);

struct Writer;

// Starts the writing thread, which writes through fs, with the interrupt
// signals held back in it so that they reach the thread that reads.
Writer* writer_start(const FileSystem& fs = real_file_system());
// Hands the bytes of *chunk over for fd and leaves an empty chunk in its
// place. Waits while many are still to be written. With to_disk, the system
// is asked to start writing the file to the disk once the bytes are out.
void writer_put(Writer* writer, int fd, Chunk* chunk, bool to_disk);
// Waits until every chunk handed over is written. False when a write failed
// (nothing more is written then): *failed_fd and *error say where and why.
bool writer_wait(Writer* writer, int* failed_fd, std::string* error);
// True once a write has failed (nothing more is written then).
bool writer_failed(Writer* writer);
// Waits, ends the thread and frees the writer.
void writer_stop(Writer* writer);

#endif  // NOMYX_IMPORT_WRITER_H_
