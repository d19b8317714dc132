#include "import/writer.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace {

// Chunks waiting to be written at most; a writer that falls behind makes the
// importer wait rather than hold the whole input.
const size_t kMaxPending = 4;

struct Job {
  int fd;
  Chunk chunk;
  bool to_disk;
};

}  // namespace

struct Writer {
  const FileSystem* fs = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> pending;
  std::vector<Chunk> spare;  // written chunks, for reuse
  bool busy = false;         // the thread is writing a job
  bool stopping = false;
  bool failed = false;
  int failed_fd = -1;
  std::string error;
  std::thread thread;
};

namespace {

void write_jobs(Writer* writer) {
  std::unique_lock<std::mutex> lock(writer->mutex);
  for (;;) {
    writer->changed.wait(lock, [writer] { return writer->stopping || !writer->pending.empty(); });
    if (writer->pending.empty()) return;
    Job job = writer->pending.front();
    writer->pending.pop_front();
    writer->busy = true;
    bool skip = writer->failed;
    lock.unlock();
    bool ok = skip || writer->fs->write_all(job.fd, job.chunk.data, job.chunk.size);
    std::string error = ok ? "" : writer->fs->error();
    if (ok && !skip && job.to_disk) plat_start_writeback(job.fd);
    lock.lock();
    if (!ok && !writer->failed) {
      writer->failed = true;
      writer->failed_fd = job.fd;
      writer->error = error;
    }
    job.chunk.size = 0;
    writer->spare.push_back(job.chunk);
    writer->busy = false;
    writer->changed.notify_all();
  }
}

}  // namespace

bool chunk_reserve(Chunk* chunk, size_t more) {
  if (chunk->size + more <= chunk->capacity) return true;
  size_t capacity =
      chunk->capacity * 2 > chunk->size + more ? chunk->capacity * 2 : chunk->size + more;
  char* data = static_cast<char*>(realloc(chunk->data, capacity));
  if (!data) return false;
  chunk->data = data;
  chunk->capacity = capacity;
  return true;
}

void chunk_free(Chunk* chunk) {
  free(chunk->data);
  *chunk = Chunk();
}

Writer* writer_start(const FileSystem& fs) {
  Writer* writer = new Writer;
  writer->fs = &fs;
  plat_hold_interrupts(true);  // the new thread keeps them held
  writer->thread = std::thread(write_jobs, writer);
  plat_hold_interrupts(false);
  return writer;
}

void writer_put(Writer* writer, int fd, Chunk* chunk, bool to_disk) {
  std::unique_lock<std::mutex> lock(writer->mutex);
  writer->changed.wait(lock, [writer] { return writer->pending.size() < kMaxPending; });
  size_t capacity = chunk->capacity;
  writer->pending.push_back(Job{fd, *chunk, to_disk});
  *chunk = Chunk();
  if (!writer->spare.empty()) {
    *chunk = writer->spare.back();
    writer->spare.pop_back();
  }
  writer->changed.notify_all();
  lock.unlock();
  if (chunk->capacity < capacity) chunk_reserve(chunk, capacity);
}

bool writer_wait(Writer* writer, int* failed_fd, std::string* error) {
  std::unique_lock<std::mutex> lock(writer->mutex);
  writer->changed.wait(lock, [writer] { return writer->pending.empty() && !writer->busy; });
  if (!writer->failed) return true;
  *failed_fd = writer->failed_fd;
  *error = writer->error;
  return false;
}

bool writer_failed(Writer* writer) {
  std::lock_guard<std::mutex> lock(writer->mutex);
  return writer->failed;
}

void writer_stop(Writer* writer) {
  {
    std::lock_guard<std::mutex> lock(writer->mutex);
    writer->stopping = true;
    writer->changed.notify_all();
  }
  writer->thread.join();
  for (Chunk& chunk : writer->spare) chunk_free(&chunk);
  delete writer;
}
