#include "query/lookup.h"

#include <hs/hs.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "query/lines.h"
#include "search/datafile.h"
#include "search/fastscan.h"
#include "search/match.h"

namespace {

// The multi-pattern engine reads the data in chunks of about this size, each
// ending at a line end; the fast scan hands back what it read as often.
const uint64_t kChunk = uint64_t{4} << 20;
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
  bool product_test(const char* raw, const SearchSpec& spec, bool complete, bool* passes) {
    if (lookup->product_column < 0) {
      *passes = true;
      return true;
    }
    if (!record && !(record = split_bar_line(raw, 0))) return false;
    *passes = product_column_matches_with(&spec, complete, record, lookup->product_column);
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
  for (size_t i = 0; i < set.list.size(); ++i) fragment_spec(set, i, &specs[i]);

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
  SearchSpec spec;
  fragment_spec(set, 0, &spec);
  FastScan scan;
  fast_scan_begin(&scan, &spec, start, end, kScanKernelAuto);
  fast_scan_set_window(&scan, kChunk);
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
    if (!tester.product_test(scan.raw, spec, set.list[0].complete, &passes)) return kLookupNoMemory;
    if (passes) tester.matched.push_back(0);
    // The fast scan does not say where the line starts.
    if (!tester.finish(event.line + 1, UINT64_MAX, scan.raw)) return kLookupNoMemory;
  }
  return kLookupDone;
}

// A place where a distinct pattern stands in a line: the line's start and
// the pattern's number.
struct Candidate {
  const char* line;
  uint32_t pattern;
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
  const char* cached_begin = nullptr;  // bounds of the line found last
  const char* cached_end = nullptr;
  std::vector<const char*> last_line;  // per pattern, the line it was last found in
  std::vector<Candidate> candidates;
};

int on_pattern(unsigned int id, unsigned long long /*from*/, unsigned long long to,
               unsigned int /*flags*/, void* context) {
  Collector* collector = static_cast<Collector*>(context);
  // The pattern's last byte, which is never a CR or LF.
  const char* at = collector->chunk + to - 1;
  if (!(collector->cached_begin <= at && at < collector->cached_end)) {
    collector->cached_begin = line_begin_of(collector->chunk, at);
    collector->cached_end = line_end_of(at, collector->chunk_end);
  }
  // One candidate for each pattern and line is enough.
  if (collector->last_line[id] == collector->cached_begin) return 0;
  collector->last_line[id] = collector->cached_begin;
  collector->candidates.push_back(Candidate{collector->cached_begin, id});
  return 0;
}

// Where the chunk that starts at from ends: after the last line end within
// chunk bytes, or after the first one beyond them, or at the end of the data.
const char* chunk_end_after(const char* from, const char* end, uint64_t chunk) {
  if (static_cast<uint64_t>(end - from) <= chunk) return end;
  const char* limit = from + chunk;
  size_t length = static_cast<size_t>(limit - from);
  const char* lf = static_cast<const char*>(memrchr(from, '\n', length));
  const char* cr = static_cast<const char*>(memrchr(from, '\r', length));
  const char* last = !lf ? cr : !cr ? lf : std::max(lf, cr);
  if (last) return last + 1;
  const char* next = line_end_of(limit, end);
  return next == end ? end : next + 1;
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

  std::vector<unsigned> flags(patterns, HS_FLAG_CASELESS);
  std::vector<unsigned> ids(patterns);
  for (size_t p = 0; p < patterns; ++p) ids[p] = static_cast<unsigned>(p);
  hs_database_t* database = nullptr;
  hs_compile_error_t* compile_error = nullptr;
  if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(patterns), HS_MODE_BLOCK, nullptr, &database,
                           &compile_error) != HS_SUCCESS) {
    *error = compile_error && compile_error->message ? compile_error->message : "cannot compile";
    hs_free_compile_error(compile_error);
    return kLookupMatcherFailed;
  }
  hs_scratch_t* scratch = nullptr;
  if (hs_alloc_scratch(database, &scratch) != HS_SUCCESS) {
    hs_free_database(database);
    *error = "cannot allocate its scratch space";
    return kLookupMatcherFailed;
  }

  LookupResult result = kLookupDone;
  Collector collector;
  collector.last_line.assign(patterns, nullptr);
  LineCounter counter;
  line_counter_begin(&counter, start);
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  LineTester tester{&lookup, {}, nullptr};
  SearchSpec spec;
  for (const char* chunk = start; chunk < end && result == kLookupDone;) {
    const char* chunk_end = chunk_end_after(chunk, end, lookup.chunk ? lookup.chunk : kChunk);
    collector.chunk = chunk;
    collector.chunk_end = chunk_end;
    collector.cached_begin = collector.cached_end = nullptr;
    collector.candidates.clear();
    if (hs_scan(database, chunk, static_cast<unsigned>(chunk_end - chunk), 0, scratch, on_pattern,
                &collector) != HS_SUCCESS) {
      *error = "scan failed";
      result = kLookupMatcherFailed;
      break;
    }
    if (plat_mapped_file_damaged()) {
      result = kLookupDataChanged;
      break;
    }
    std::vector<Candidate>& found = collector.candidates;
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());

    for (size_t k = 0; k < found.size() && result == kLookupDone;) {
      const char* line_start = found[k].line;
      line_counter_advance(&counter, line_start);
      copy_data_line(line_start, end, upper, raw);
      tester.start();
      for (; k < found.size() && found[k].line == line_start; ++k) {
        uint32_t pattern = found[k].pattern;
        uint32_t first = order[member_start[pattern]];
        fragment_spec(set, first, &spec);
        if (!line_matches(&spec, upper)) continue;
        for (uint32_t m = member_start[pattern]; m < member_start[pattern + 1]; ++m) {
          uint32_t fragment = order[m];
          if (m != member_start[pattern]) {
            // Same pattern, perhaps another text for the product-column test.
            const Fragment& member = set.list[fragment];
            memcpy(spec.text, set.pool.data() + member.text, member.text_length + 1);
          }
          bool passes;
          if (!tester.product_test(raw, spec, set.list[fragment].complete, &passes)) {
            result = kLookupNoMemory;
            break;
          }
          if (passes) tester.matched.push_back(fragment);
        }
      }
      if (result != kLookupDone) {
        free_record(tester.record);
        break;
      }
      std::sort(tester.matched.begin(), tester.matched.end());
      if (!tester.finish(counter.line_ends + 1, static_cast<uint64_t>(line_start - start), raw))
        result = kLookupNoMemory;
    }
    chunk = chunk_end;
    uint64_t done = static_cast<uint64_t>(chunk - start);
    if (lookup.on_release) lookup.on_release(lookup.context, done);
    if (lookup.on_progress)
      lookup.on_progress(lookup.context, done, static_cast<uint64_t>(end - start));
  }
  hs_free_scratch(scratch);
  hs_free_database(database);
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
