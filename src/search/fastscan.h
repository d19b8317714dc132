// The fast line scan: finds the lines that pass the line test straight in a
// buffer of data lines, without copying the lines that cannot pass.
//
// It reads the buffer in 64-byte chunks with vector instructions (SSE2, or
// AVX2 where the processor has it), comparing two bytes of the pattern, the
// probes, folded to capitals, with the data at every position, and counts the
// lines in the same pass under the reader's line-end rule (a CR or LF ends a
// line and takes one LF right after it along). Runs of chunks without a
// candidate whose line ends are all CR LF pairs are counted by vector code
// alone; every other chunk is taken bit by bit. Only a line that holds a
// position where the whole pattern stands is copied, as next_data_line
// delivers it, and tested with line_matches. It never reads outside the
// buffer.
//
// The scan is a pure function of the buffer and the search: it uses no
// program-wide state and makes no system call. Use:
//
//   FastScan scan;
//   fast_scan_begin(&scan, &search, start, end, kScanKernelAuto);
//   ScanEvent event;
//   while (fast_scan_next(&scan, &event) != kScanEnd) { ... }
//
// It delivers, in line order, a kScanProgress event before the first, the
// 268th, the 535th ... line (every kScanProgressInterval lines), a kScanMatch
// event for every line that passes the line test (its raw and uppercased
// copies are then in scan.raw and scan.upper, as next_data_line delivers
// them), a kScanWindow event each time another window of bytes has been read
// (see fast_scan_set_window), and last kScanEnd with the number of lines.
#ifndef NOMYX_SEARCH_FASTSCAN_H_
#define NOMYX_SEARCH_FASTSCAN_H_

#include <cstddef>
#include <cstdint>

#include "search/datafile.h"
#include "search/match.h"

const int kScanProgressInterval = 267;
const int kScanChunk = 64;
const int kScanBlock = 2 * kScanChunk;  // counted as a whole when it holds no event
const int kScanPrefetch = 4096;         // how far ahead memory is asked for

enum ScanEventKind { kScanProgress, kScanMatch, kScanWindow, kScanEnd };

struct ScanEvent {
  ScanEventKind kind;
  // kScanProgress, kScanMatch: the line's number counting from 0.
  // kScanEnd: the number of lines in the buffer.
  int64_t line;
  // kScanWindow: the bytes before start + offset are read and may be released.
  uint64_t offset;
};

// Which code computes the chunk masks. Auto picks AVX2 when the processor has
// it, else SSE2 on x86, else the portable code.
enum ScanKernel { kScanKernelAuto, kScanKernelPortable, kScanKernelSse2, kScanKernelAvx2 };

// Two bytes of the pattern, the probes, as the chunk code compares them: the
// pattern can start at a position only where the data holds both probes at
// their offsets. A byte b of the data stands for a probe when
// (b | mask) == value. fast_scan_begin picks the two bytes of the pattern that
// are rarest in the first bytes of the data.
struct ScanProbe {
  int offset;
  unsigned char mask, value;
};

struct ScanNeedle {
  const char* pattern;
  int length;
  ScanProbe first, second;
};

struct FastScan;
using ScanAdvance = void (*)(FastScan* scan);
using ScanTakeEvent = bool (*)(FastScan* scan, ScanEvent* event);

struct FastScan {
  // Set up by fast_scan_begin.
  const SearchSpec* search;
  ScanNeedle needle;
  ScanAdvance advance;       // reads chunks up to one with events
  ScanTakeEvent take_event;  // delivers the next event of that chunk
  const char* start;
  const char* end;
  const char* main_end;    // chunks starting before it are read in place
  bool every_line;         // an empty pattern: every line passes
  bool line_feeds;         // the data's lines end in a LF alone, not CR LF
  uint64_t window;         // bytes between two kScanWindow events (0: none)
  const char* window_end;  // where the next kScanWindow event is due

  // Where the reading stands.
  const char* cursor;      // the next chunk to read
  int64_t lines_ended;     // line ends before the cursor
  uint64_t ended;          // whether the byte before the cursor ended a line
  int64_t next_progress;   // number of the next line with a progress event
  int64_t tested_line;     // the last line given the line test, or -1
  const char* tested_end;  // where the copy of that line ended

  // The chunk whose events are being delivered.
  bool open;
  const char* open_chunk;
  uint64_t open_candidates;
  uint64_t open_ends;         // where a line ends
  uint64_t open_terminators;  // where a CR or LF is
  int64_t open_lines_ended;   // line ends before the chunk

  // The last few bytes, copied so that whole chunks can be read from them.
  bool in_tail;
  const char* tail_base;
  unsigned char tail[kScanChunk * 7 + kSearchTextMax + 1];

  // With every_line, the lines are read one by one.
  DataFileView reader;
  int64_t lines_read;
  bool match_pending;

  // The line of the last kScanMatch event.
  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
};

// Prepares a scan of the bytes from start up to end for the search's pattern.
// The search must stay unchanged and alive while the scan is in use.
void fast_scan_begin(FastScan* scan, const SearchSpec* search, const char* start, const char* end,
                     ScanKernel kernel);

// Asks for a kScanWindow event after every window bytes (0, the default:
// none), so that the caller can let go of what is read.
void fast_scan_set_window(FastScan* scan, uint64_t window);

// Delivers the next event into event and returns its kind. After kScanEnd
// every further call gives kScanEnd again.
ScanEventKind fast_scan_next(FastScan* scan, ScanEvent* event);

// Whether the kernel can run on this processor.
bool fast_scan_kernel_available(ScanKernel kernel);

#endif  // NOMYX_SEARCH_FASTSCAN_H_
