// The lookup: every fragment of a set searched in one pass over the data,
// with the search program's own line reader and match tests deciding each
// line, so that a fragment matches exactly the lines that nomyx reports for
// it.
//
// The multi-pattern engine lets Vectorscan find, for all fragments at once,
// where a fragment's pattern stands in the data, ignoring case as the search
// program folds case. Such a place is the line test passed, when it lies
// within what the reader keeps of its line (the first kDataLineMax
// characters, up to a NUL); the product-column test is then given to each
// fragment of the pattern. The fast engine is the search program's own fast
// scan, for a single fragment. The plain engine reads every line with the
// reader and tests every fragment; it is the reference of the tests, and the
// engine of a set that holds an empty fragment, which every line matches.
#ifndef NOMYX_QUERY_LOOKUP_H_
#define NOMYX_QUERY_LOOKUP_H_

#include <cstdint>
#include <string>

#include "config/record.h"
#include "query/fragments.h"

// A data line that at least one fragment matches.
struct LineMatch {
  int64_t line;               // its number, from 1, as the reader counts lines
  uint64_t offset;            // where it starts in the data
  const char* raw;            // the line as the reader delivers it; null when not wanted
  Record record;              // the line split, as the search program splits it, or null
  const uint32_t* fragments;  // the fragments that match it, ascending
  size_t fragment_count;
};

using MatchSink = void (*)(void* context, const LineMatch& match);
// Bytes of the data read so far, of total.
using ProgressSink = void (*)(void* context, uint64_t done, uint64_t total);

enum LookupEngine { kEngineAuto, kEnginePlain, kEngineMulti, kEngineFast };

struct Lookup {
  const FragmentSet* fragments;
  int product_column;            // -1: no product filter
  bool needs_record;             // whether LineMatch.raw and .record are wanted
  uint64_t chunk;                // bytes the multi-pattern engine reads at a time; 0: its own
  size_t patterns_per_database;  // of the multi-pattern engine; 0: its own
  LookupEngine engine;
  MatchSink on_match;
  ProgressSink on_progress;  // may be null
  void* context;
  // Called between chunks with the part of the data already read, which the
  // caller may let the system take back; may be null.
  void (*on_release)(void* context, uint64_t length);
};

enum LookupResult { kLookupDone, kLookupNoMemory, kLookupMatcherFailed, kLookupDataChanged };

// Searches the data from start to end. On kLookupMatcherFailed, error holds
// the matcher's message.
LookupResult run_lookup(const Lookup& lookup, const char* start, const char* end,
                        std::string* error);

// The engine that kEngineAuto picks for a fragment set.
LookupEngine choose_engine(const FragmentSet& fragments);

#endif  // NOMYX_QUERY_LOOKUP_H_
