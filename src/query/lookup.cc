#include "query/lookup.h"

#include <hs/hs.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "query/lines.h"
#include "search/datafile.h"
#include "search/fastscan.h"
#include "search/match.h"

namespace {

// The fast scan hands back what it read every this many bytes.
const uint64_t kFastWindow = uint64_t{4} << 20;
// The multi-pattern engine reads the data in chunks of about this size, each
// ending at a line end; with two matchers and a chunk being tested, three
// chunks of the data are in memory at a time.
const uint64_t kChunk = uint64_t{2} << 20;
// With several databases, each chunk is read once per database: a smaller
// chunk stays in the processor's cache meanwhile.
const uint64_t kSmallChunk = uint64_t{256} << 10;
const size_t kPatternsPerDatabase = 10000;
// Vectorscan 5.4.9 (Debian's) can miss, on processors with AVX-512, a match
// of a small pattern set that ends in the last few bytes of the buffer it
// scans (seen up to 24 bytes before the end). The last kTailCheck bytes of
// each chunk are therefore scanned again from a copy followed by kTailPadding
// line ends, which no pattern holds, so that no place a pattern can end lies
// near the end of a scanned buffer. kTailCheck exceeds the longest pattern by
// more than the padding, so the copy holds every pattern that ends in the
// chunk's last kTailPadding bytes.
const size_t kTailCheck = 512;
const size_t kTailPadding = 128;
static_assert(kTailCheck > kSearchTextMax + kTailPadding, "the copy must hold a whole pattern");
// The plain engine reports its progress every so many lines.
const int64_t kPlainProgressLines = 4096;

// Tests one line against the fragments of a candidate list and collects those
// that match; splits the line only when it is needed.
struct LineTester {
  const Lookup* lookup;
  std::vector<uint32_t> matched;
  Record record = nullptr;

  void start() {
    matched.clear();
    record = nullptr;
  }
  // The product-column test, for a fragment whose line test passed. False
  // only when memory ran out, with *out_of_memory set.
  bool product_test(const char* raw, const SearchSpec& search, bool complete, bool* passes) {
    if (lookup->product_column < 0) {
      *passes = true;
      return true;
    }
    if (!record && !(record = split_bar_line(raw, 0))) return false;
    *passes = product_column_matches_with(&search, complete, record, lookup->product_column);
    return true;
  }
  // Delivers the line when some fragment matched it, then releases the record.
  bool finish(int64_t line, uint64_t offset, const char* raw) {
    bool ok = true;
    if (!matched.empty()) {
      if (!record && lookup->needs_record) record = split_bar_line(raw, 0);
      if (record || !lookup->needs_record) {
        LineMatch match{line, offset, raw, record, matched.data(), matched.size()};
        lookup->on_match(lookup->context, match);
      } else {
        ok = false;
      }
    }
    free_record(record);
    record = nullptr;
    return ok;
  }
};

LookupResult run_plain(const Lookup& lookup, const char* start, const char* end) {
  const FragmentSet& set = *lookup.fragments;
  std::vector<SearchSpec> specs(set.list.size());
  for (size_t i = 0; i < set.list.size(); ++i) fragment_search(set, i, &specs[i]);

  DataFileView view{};
  view.start = start;
  view.end = end;
  view.cursor = nullptr;
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  LineTester tester{&lookup, {}, nullptr};
  int64_t line = 0;
  for (;;) {
    const char* line_start = view.cursor ? view.cursor : start;
    if (next_data_line(&view, upper, raw)) break;
    if (plat_mapped_file_damaged()) return kLookupDataChanged;
    ++line;
    tester.start();
    for (size_t i = 0; i < specs.size(); ++i) {
      if (!line_matches(&specs[i], upper)) continue;
      bool passes;
      if (!tester.product_test(raw, specs[i], set.list[i].complete, &passes))
        return kLookupNoMemory;
      if (passes) tester.matched.push_back(static_cast<uint32_t>(i));
    }
    if (!tester.finish(line, static_cast<uint64_t>(line_start - start), raw))
      return kLookupNoMemory;
    if (line % kPlainProgressLines == 0 && lookup.on_progress)
      lookup.on_progress(lookup.context, static_cast<uint64_t>(view.cursor - start),
                         static_cast<uint64_t>(end - start));
  }
  return kLookupDone;
}

LookupResult run_fast(const Lookup& lookup, const char* start, const char* end) {
  const FragmentSet& set = *lookup.fragments;
  SearchSpec search;
  fragment_search(set, 0, &search);
  FastScan scan;
  fast_scan_begin(&scan, &search, start, end, kScanKernelAuto);
  fast_scan_set_window(&scan, kFastWindow);
  LineTester tester{&lookup, {}, nullptr};
  ScanEvent event;
  for (;;) {
    ScanEventKind kind = fast_scan_next(&scan, &event);
    if (plat_mapped_file_damaged()) return kLookupDataChanged;
    if (kind == kScanEnd) break;
    if (kind == kScanWindow) {
      if (lookup.on_release) lookup.on_release(lookup.context, event.offset);
      if (lookup.on_progress)
        lookup.on_progress(lookup.context, event.offset, static_cast<uint64_t>(end - start));
      continue;
    }
    if (kind != kScanMatch) continue;
    // The fast scan has given the line its line test already.
    tester.start();
    bool passes;
    if (!tester.product_test(scan.raw, search, set.list[0].complete, &passes))
      return kLookupNoMemory;
    if (passes) tester.matched.push_back(0);
    // The fast scan does not say where the line starts.
    if (!tester.finish(event.line + 1, UINT64_MAX, scan.raw)) return kLookupNoMemory;
  }
  return kLookupDone;
}

// A line where a distinct pattern stands, as the line test sees it: the
// line's start, the pattern's number, and the line ends before the line
// within its chunk.
struct Candidate {
  const char* line;
  uint32_t pattern;
  uint64_t line_ends;
  bool operator<(const Candidate& other) const {
    return line != other.line ? line < other.line : pattern < other.pattern;
  }
  bool operator==(const Candidate& other) const {
    return line == other.line && pattern == other.pattern;
  }
};

// What the matcher's callback works with while it scans one chunk.
struct Collector {
  const char* chunk;
  const char* chunk_end;
  const char* scan_base;               // where the bytes being scanned stand in the data
  const char* cached_begin = nullptr;  // bounds of the line found last
  const char* cached_end = nullptr;
  const char* cached_nul = nullptr;    // its first NUL within the reader's limit, or its end
  std::vector<const char*> last_line;  // per pattern, the line it was last found in
  std::vector<Candidate>* candidates;
  uint32_t base = 0;  // number of the first pattern of the database being scanned
};

int on_pattern(unsigned int id, unsigned long long /*from*/, unsigned long long to,
               unsigned int /*flags*/, void* context) {
  Collector* collector = static_cast<Collector*>(context);
  id += collector->base;
  // Past the pattern's last byte, which is never a CR or LF.
  const char* after = collector->scan_base + to;
  const char* at = after - 1;
  if (!(collector->cached_begin <= at && at < collector->cached_end)) {
    const char* begin = line_begin_of(collector->chunk, at);
    const char* end = line_end_of(at, collector->chunk_end);
    const char* cut = end - begin > kDataLineMax ? begin + kDataLineMax : end;
    const char* nul =
        static_cast<const char*>(memchr(begin, '\0', static_cast<size_t>(cut - begin)));
    collector->cached_begin = begin;
    collector->cached_end = end;
    collector->cached_nul = nul ? nul : cut;
  }
  // One candidate for each pattern and line is enough.
  if (collector->last_line[id] == collector->cached_begin) return 0;
  // The line test sees the line cut at the reader's limit and ended by its
  // first NUL; a place beyond either is no match.
  if (after > collector->cached_nul) return 0;
  collector->last_line[id] = collector->cached_begin;
  collector->candidates->push_back(Candidate{collector->cached_begin, id, 0});
  return 0;
}

bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

// Where the chunk that starts at from ends: after the line ends that follow
// the last line end within chunk bytes (or the first beyond them), or at the
// end of the data. The next chunk then starts with a byte that is no line end,
// so its lines can be counted without knowing what came before.
const char* chunk_end_after(const char* from, const char* end, uint64_t chunk) {
  if (static_cast<uint64_t>(end - from) <= chunk) return end;
  const char* limit = from + chunk;
  size_t length = static_cast<size_t>(limit - from);
  const char* lf = static_cast<const char*>(memrchr(from, '\n', length));
  const char* cr = static_cast<const char*>(memrchr(from, '\r', length));
  const char* last = !lf ? cr : !cr ? lf : std::max(lf, cr);
  if (!last) last = line_end_of(limit, end);
  while (last < end && is_line_end(*last)) ++last;
  return last;
}

// One chunk's candidates, sorted, each once, handed from the matcher's thread
// to the caller's.
struct ChunkSlot {
  uint64_t sequence = 0;  // the chunk's place in the data
  const char* chunk_end = nullptr;
  std::vector<Candidate> candidates;
  uint64_t line_ends = 0;  // in the whole chunk
  bool failed = false;
};

const size_t kPipelineSlots = 3;
const unsigned kMatchersMax = 2;

struct Pipeline {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ChunkSlot*> ready;  // in any order; the caller takes them in sequence
  std::vector<ChunkSlot*> free_slots;
  const char* next_chunk = nullptr;  // where the next matcher to ask begins
  uint64_t next_sequence = 0;
  unsigned finished = 0;  // matchers that have handed over their last chunk
  bool stop = false;      // the caller wants no more
};

// A compiled database of the matcher and the number of its first pattern.
struct Database {
  hs_database_t* database;
  uint32_t base;
};

struct MatcherJob {
  const std::vector<Database>* databases;
  hs_scratch_t* scratch;
  const char* start;
  const char* end;
  uint64_t chunk;
  size_t patterns;
  Pipeline* pipeline;
};

// Each matcher takes the next chunk of the data as it comes free, so that
// two of them scan alternate chunks; chunks end at a line end, so a line's
// candidates all come from one chunk.
void run_matcher(MatcherJob* job) {
  Pipeline& pipeline = *job->pipeline;
  Collector collector;
  collector.last_line.assign(job->patterns, nullptr);
  char tail_copy[kTailCheck + kTailPadding];
  for (;;) {
    ChunkSlot* slot;
    const char* chunk;
    const char* chunk_end;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.changed.wait(lock, [&] { return !pipeline.free_slots.empty() || pipeline.stop; });
      if (pipeline.stop || pipeline.next_chunk >= job->end) break;
      slot = pipeline.free_slots.back();
      pipeline.free_slots.pop_back();
      chunk = pipeline.next_chunk;
      chunk_end = chunk_end_after(chunk, job->end, job->chunk);
      pipeline.next_chunk = chunk_end;
      slot->sequence = pipeline.next_sequence++;
    }
    collector.chunk = chunk;
    collector.chunk_end = chunk_end;
    collector.cached_begin = collector.cached_end = nullptr;
    collector.candidates = &slot->candidates;
    slot->candidates.clear();
    slot->chunk_end = chunk_end;
    slot->failed = false;
    size_t tail = std::min(kTailCheck, static_cast<size_t>(chunk_end - chunk));
    memcpy(tail_copy, chunk_end - tail, tail);
    memset(tail_copy + tail, '\n', kTailPadding);
    for (const Database& database : *job->databases) {
      collector.base = database.base;
      collector.scan_base = chunk;
      slot->failed |= hs_scan(database.database, chunk, static_cast<unsigned>(chunk_end - chunk), 0,
                              job->scratch, on_pattern, &collector) != HS_SUCCESS;
      collector.scan_base = chunk_end - tail;
      slot->failed |=
          hs_scan(database.database, tail_copy, static_cast<unsigned>(tail + kTailPadding), 0,
                  job->scratch, on_pattern, &collector) != HS_SUCCESS;
    }
    std::vector<Candidate>& found = slot->candidates;
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // The lines are numbered within the chunk here, where two matchers share
    // the work; the caller adds the line ends of the chunks before.
    LineCounter counter;
    line_counter_begin(&counter, chunk);
    for (Candidate& candidate : found) {
      line_counter_advance(&counter, candidate.line);
      candidate.line_ends = counter.line_ends;
    }
    line_counter_advance(&counter, chunk_end);
    slot->line_ends = counter.line_ends;
    // Once handed over, the slot may be tested, freed and taken by the other
    // matcher at any time.
    bool failed = slot->failed;
    {
      std::lock_guard<std::mutex> lock(pipeline.mutex);
      pipeline.ready.push_back(slot);
    }
    pipeline.changed.notify_all();
    if (failed) break;
  }
  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    ++pipeline.finished;
  }
  pipeline.changed.notify_all();
}

LookupResult run_multi(const Lookup& lookup, const char* start, const char* end,
                       std::string* error) {
  const FragmentSet& set = *lookup.fragments;
  // Fragments with the same pattern share one entry of the matcher. A pattern
  // that holds a CR or LF stands in no line and is left out.
  std::vector<uint32_t> order;
  order.reserve(set.list.size());
  for (uint32_t i = 0; i < set.list.size(); ++i) {
    const char* pattern = fragment_pattern(set, i);
    if (pattern[0] && !strpbrk(pattern, "\r\n")) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&set](uint32_t a, uint32_t b) {
    return strcmp(fragment_pattern(set, a), fragment_pattern(set, b)) < 0;
  });
  std::vector<uint32_t> member_start;  // the members of pattern p: order[member_start[p] ...]
  std::vector<const char*> expressions;
  std::vector<size_t> lengths;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || strcmp(fragment_pattern(set, order[k - 1]), fragment_pattern(set, order[k]))) {
      member_start.push_back(static_cast<uint32_t>(k));
      expressions.push_back(fragment_pattern(set, order[k]));
      lengths.push_back(set.list[order[k]].pattern_length);
    }
  }
  member_start.push_back(static_cast<uint32_t>(order.size()));
  size_t patterns = expressions.size();
  if (patterns == 0) return kLookupDone;  // nothing can match

  // The patterns go into databases of at most kPatternsPerDatabase each: the
  // compiler's memory grows faster than the number of patterns it is given.
  std::vector<unsigned> flags(patterns, HS_FLAG_CASELESS);
  std::vector<unsigned> ids(patterns);
  std::vector<Database> databases;
  hs_scratch_t* scratch = nullptr;
  auto release = [&]() {
    hs_free_scratch(scratch);
    for (Database& database : databases) hs_free_database(database.database);
  };
  size_t per_database =
      lookup.patterns_per_database ? lookup.patterns_per_database : kPatternsPerDatabase;
  for (size_t base = 0; base < patterns; base += per_database) {
    size_t count = std::min(per_database, patterns - base);
    for (size_t p = 0; p < count; ++p) ids[base + p] = static_cast<unsigned>(p);
    Database database{nullptr, static_cast<uint32_t>(base)};
    hs_compile_error_t* compile_error = nullptr;
    if (hs_compile_lit_multi(expressions.data() + base, flags.data() + base, ids.data() + base,
                             lengths.data() + base, static_cast<unsigned>(count), HS_MODE_BLOCK,
                             nullptr, &database.database, &compile_error) != HS_SUCCESS) {
      *error = compile_error && compile_error->message ? compile_error->message : "cannot compile";
      hs_free_compile_error(compile_error);
      release();
      return kLookupMatcherFailed;
    }
    databases.push_back(database);
    // One scratch space, grown to fit every database.
    if (hs_alloc_scratch(database.database, &scratch) != HS_SUCCESS) {
      release();
      *error = "cannot allocate its scratch space";
      return kLookupMatcherFailed;
    }
  }
  uint64_t chunk = lookup.chunk ? lookup.chunk : databases.size() > 1 ? kSmallChunk : kChunk;

  // The matchers run on threads of their own (two where the machine has two
  // processors), a few chunks ahead of this one, which numbers, reads and
  // tests the lines they found in the order of the data.
  unsigned matchers = std::max(1u, std::min(kMatchersMax, std::thread::hardware_concurrency()));
  std::vector<hs_scratch_t*> scratches{scratch};
  while (scratches.size() < matchers) {
    hs_scratch_t* copy = nullptr;
    if (hs_clone_scratch(scratch, &copy) != HS_SUCCESS) break;
    scratches.push_back(copy);
  }
  matchers = static_cast<unsigned>(scratches.size());
  Pipeline pipeline;
  pipeline.next_chunk = start;
  std::vector<ChunkSlot> slots(kPipelineSlots);
  for (ChunkSlot& slot : slots) pipeline.free_slots.push_back(&slot);
  std::vector<MatcherJob> jobs;
  for (hs_scratch_t* own : scratches)
    jobs.push_back(MatcherJob{&databases, own, start, end, chunk, patterns, &pipeline});
  std::vector<std::thread> threads;
  for (MatcherJob& job : jobs) threads.emplace_back(run_matcher, &job);
  uint64_t sequence = 0;  // the next chunk to test

  LookupResult result = kLookupDone;
  uint64_t line_ends = 0;  // before the chunk being tested
  // The matchers have given every candidate its line test; the line itself is
  // read only for the product-column test or for a caller that wants it.
  bool read_lines = lookup.needs_record || lookup.product_column >= 0;
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  LineTester tester{&lookup, {}, nullptr};
  SearchSpec search;
  for (;;) {
    ChunkSlot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      auto next = pipeline.ready.end();
      pipeline.changed.wait(lock, [&] {
        next = std::find_if(
            pipeline.ready.begin(), pipeline.ready.end(),
            [sequence](const ChunkSlot* ready) { return ready->sequence == sequence; });
        return next != pipeline.ready.end() || pipeline.finished == matchers;
      });
      if (next == pipeline.ready.end()) break;
      slot = *next;
      pipeline.ready.erase(next);
      ++sequence;
    }
    if (slot->failed) {
      *error = "scan failed";
      result = kLookupMatcherFailed;
    } else if (plat_mapped_file_damaged()) {
      result = kLookupDataChanged;
    }
    const std::vector<Candidate>& found = slot->candidates;
    for (size_t k = 0; k < found.size() && result == kLookupDone;) {
      const char* line_start = found[k].line;
      int64_t line = static_cast<int64_t>(line_ends + found[k].line_ends + 1);
      if (read_lines) copy_data_line(line_start, end, upper, raw);
      tester.start();
      for (; k < found.size() && found[k].line == line_start; ++k) {
        uint32_t pattern = found[k].pattern;
        for (uint32_t m = member_start[pattern]; m < member_start[pattern + 1]; ++m) {
          uint32_t fragment = order[m];
          bool passes = true;
          if (lookup.product_column >= 0) {
            fragment_search(set, fragment, &search);
            if (!tester.product_test(raw, search, set.list[fragment].complete, &passes)) {
              result = kLookupNoMemory;
              break;
            }
          }
          if (passes) tester.matched.push_back(fragment);
        }
      }
      if (result != kLookupDone) {
        free_record(tester.record);
        break;
      }
      std::sort(tester.matched.begin(), tester.matched.end());
      if (!tester.finish(line, static_cast<uint64_t>(line_start - start),
                         read_lines ? raw : nullptr))
        result = kLookupNoMemory;
    }
    line_ends += slot->line_ends;
    uint64_t done = static_cast<uint64_t>(slot->chunk_end - start);
    {
      std::lock_guard<std::mutex> lock(pipeline.mutex);
      pipeline.free_slots.push_back(slot);
      if (result != kLookupDone) pipeline.stop = true;
    }
    pipeline.changed.notify_all();
    if (result != kLookupDone) break;
    if (lookup.on_release) lookup.on_release(lookup.context, done);
    if (lookup.on_progress)
      lookup.on_progress(lookup.context, done, static_cast<uint64_t>(end - start));
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t k = 1; k < scratches.size(); ++k) hs_free_scratch(scratches[k]);
  release();
  return result;
}

}  // namespace

LookupEngine choose_engine(const FragmentSet& fragments) {
  for (const Fragment& fragment : fragments.list)
    if (fragment.pattern_length == 0) return kEnginePlain;
  return fragments.list.size() == 1 ? kEngineFast : kEngineMulti;
}

LookupResult run_lookup(const Lookup& lookup, const char* start, const char* end,
                        std::string* error) {
  if (lookup.fragments->list.empty()) return kLookupDone;
  LookupEngine engine =
      lookup.engine == kEngineAuto ? choose_engine(*lookup.fragments) : lookup.engine;
  switch (engine) {
    case kEnginePlain:
      return run_plain(lookup, start, end);
    case kEngineFast:
      if (lookup.fragments->list.size() == 1) return run_fast(lookup, start, end);
      return run_multi(lookup, start, end, error);
    default:
      return run_multi(lookup, start, end, error);
  }
}
