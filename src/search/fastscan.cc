#include "search/fastscan.h"

#include <cstring>

#include "base/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define NOMYX_X86 1
#endif

namespace {

// The positions of one chunk: where both probes fit (candidates), and where
// its carriage returns and line feeds are.
struct ChunkMasks {
  uint64_t candidates;
  uint64_t cr;
  uint64_t lf;
};

// Whether the pattern stands at p, ignoring case as the line test does.
bool pattern_at(const ScanNeedle& needle, const char* p) {
  for (int i = 0; i < needle.length; ++i)
    if (fold_char(static_cast<unsigned char>(p[i])) !=
        static_cast<unsigned char>(needle.pattern[i]))
      return false;
  return true;
}

// The candidates of a chunk at which the whole pattern stands.
uint64_t verified(const ScanNeedle& needle, const char* chunk, uint64_t candidates) {
  uint64_t kept = 0;
  for (; candidates; candidates &= candidates - 1) {
    int bit = __builtin_ctzll(candidates);
    if (pattern_at(needle, chunk + bit)) kept |= uint64_t{1} << bit;
  }
  return kept;
}

// The position of the set bit of bits with the given index, counting from
// the lowest at 0.
int select_bit(uint64_t bits, int64_t index) {
  for (; index > 0; --index) bits &= bits - 1;
  return __builtin_ctzll(bits);
}

uint64_t below(int bit) {
  return (uint64_t{1} << bit) - 1;
}

// The bits below bit: none below 0, all of them from 64 on.
uint64_t below_or_all(ptrdiff_t bit) {
  return bit <= 0 ? 0 : bit >= 64 ? ~uint64_t{0} : below(static_cast<int>(bit));
}

// The byte after the last CR or LF before p, or start: byte by byte.
const char* line_start_before_bytes(const char* p, const char* start) {
  while (p > start && p[-1] != '\r' && p[-1] != '\n') --p;
  return p;
}

// How many bytes of the line at p can be delivered: up to the end, at most
// kDataLineMax.
size_t line_limit(const char* p, const char* end) {
  size_t limit = static_cast<size_t>(end - p);
  return limit < static_cast<size_t>(kDataLineMax) ? limit : kDataLineMax;
}

// Copies the line at p from position length on, up to its CR or LF or limit,
// into raw and, folded to capitals, into upper, ends both with a zero byte and
// returns the line's length: what next_data_line delivers for it.
size_t copy_rest(const char* p, size_t length, size_t limit, char* upper, char* raw) {
  for (; length < limit && p[length] != '\r' && p[length] != '\n'; ++length) {
    raw[length] = p[length];
    upper[length] = static_cast<char>(fold_char(static_cast<unsigned char>(p[length])));
  }
  raw[length] = upper[length] = '\0';
  return length;
}

// Byte by byte, for processors without the vector code.
namespace portable {

#define NOMYX_KERNEL

inline int64_t popcount(uint64_t bits) {
  return __builtin_popcountll(bits);
}

inline bool probe_at(const ScanProbe& probe, const char* p) {
  return (static_cast<unsigned char>(p[probe.offset]) | probe.mask) == probe.value;
}

inline void chunk_masks(const ScanNeedle& needle, const char* p, ChunkMasks* out) {
  uint64_t candidates = 0, cr = 0, lf = 0;
  for (int i = 0; i < kScanChunk; ++i) {
    uint64_t bit = uint64_t{1} << i;
    if (probe_at(needle.first, p + i) && probe_at(needle.second, p + i)) candidates |= bit;
    if (p[i] == '\r') cr |= bit;
    if (p[i] == '\n') lf |= bit;
  }
  *out = {candidates, cr, lf};
}

// Every block is read chunk by chunk.
template <bool kLineFeeds>
inline bool quiet_block(const ScanNeedle&, const char*, int64_t*) {
  return false;
}

inline size_t copy_line(const char* p, const char* end, char* upper, char* raw) {
  return copy_rest(p, 0, line_limit(p, end), upper, raw);
}

inline const char* line_start_before(const char* p, const char* start) {
  return line_start_before_bytes(p, start);
}

#include "search/fastscan_advance.inc"

#undef NOMYX_KERNEL

}  // namespace portable

#ifdef NOMYX_X86

// Asks for the memory kScanPrefetch bytes ahead of a block: the processor's
// own prefetching stops at page boundaries. A prefetch never faults, so the
// address may lie past the end of the data.
inline void prefetch_ahead(const char* p) {
  uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + kScanPrefetch;
  for (int i = 0; i < kScanBlock; i += 64)
    _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
}

// SSE2: 16 bytes a step. Every x86-64 processor has it.
namespace sse2 {

#define NOMYX_KERNEL __attribute__((target("sse2")))

using Vector = __m128i;
const int kWidth = 16;

inline int64_t popcount(uint64_t bits) {
  return __builtin_popcountll(bits);
}
NOMYX_KERNEL inline Vector load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
NOMYX_KERNEL inline Vector splat(unsigned char byte) {
  return _mm_set1_epi8(static_cast<char>(byte));
}
NOMYX_KERNEL inline Vector zero() {
  return _mm_setzero_si128();
}
NOMYX_KERNEL inline Vector bit_or(Vector a, Vector b) {
  return _mm_or_si128(a, b);
}
NOMYX_KERNEL inline Vector bit_and(Vector a, Vector b) {
  return _mm_and_si128(a, b);
}
NOMYX_KERNEL inline Vector bit_xor(Vector a, Vector b) {
  return _mm_xor_si128(a, b);
}
NOMYX_KERNEL inline Vector equal(Vector a, Vector b) {
  return _mm_cmpeq_epi8(a, b);
}
NOMYX_KERNEL inline Vector subtract(Vector a, Vector b) {
  return _mm_sub_epi8(a, b);
}
NOMYX_KERNEL inline Vector greater(Vector a, Vector b) {
  return _mm_cmpgt_epi8(a, b);
}
NOMYX_KERNEL inline void store(char* p, Vector v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
NOMYX_KERNEL inline uint64_t bits(Vector v) {
  return static_cast<uint16_t>(_mm_movemask_epi8(v));
}
NOMYX_KERNEL inline bool none(Vector v) {
  return _mm_movemask_epi8(v) == 0;
}
NOMYX_KERNEL inline int64_t byte_sum(Vector v) {
  Vector sums = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

// clang-format off
#include "search/fastscan_vector.inc"
#include "search/fastscan_advance.inc"
// clang-format on

#undef NOMYX_KERNEL

}  // namespace sse2

// AVX2: 32 bytes a step, with the processor's own bit count.
namespace avx2 {

#define NOMYX_KERNEL __attribute__((target("avx2,popcnt")))

using Vector = __m256i;
const int kWidth = 32;

NOMYX_KERNEL inline int64_t popcount(uint64_t bits) {
  return __builtin_popcountll(bits);
}
NOMYX_KERNEL inline Vector load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
NOMYX_KERNEL inline Vector splat(unsigned char byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}
NOMYX_KERNEL inline Vector zero() {
  return _mm256_setzero_si256();
}
NOMYX_KERNEL inline Vector bit_or(Vector a, Vector b) {
  return _mm256_or_si256(a, b);
}
NOMYX_KERNEL inline Vector bit_and(Vector a, Vector b) {
  return _mm256_and_si256(a, b);
}
NOMYX_KERNEL inline Vector bit_xor(Vector a, Vector b) {
  return _mm256_xor_si256(a, b);
}
NOMYX_KERNEL inline Vector equal(Vector a, Vector b) {
  return _mm256_cmpeq_epi8(a, b);
}
NOMYX_KERNEL inline Vector subtract(Vector a, Vector b) {
  return _mm256_sub_epi8(a, b);
}
NOMYX_KERNEL inline Vector greater(Vector a, Vector b) {
  return _mm256_cmpgt_epi8(a, b);
}
NOMYX_KERNEL inline void store(char* p, Vector v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
NOMYX_KERNEL inline uint64_t bits(Vector v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}
NOMYX_KERNEL inline bool none(Vector v) {
  return _mm256_testz_si256(v, v);
}
NOMYX_KERNEL inline int64_t byte_sum(Vector v) {
  Vector sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
}

// clang-format off
#include "search/fastscan_vector.inc"
#include "search/fastscan_advance.inc"
// clang-format on

#undef NOMYX_KERNEL

}  // namespace avx2

#endif  // NOMYX_X86

// How a data byte is compared with a pattern byte: a letter with either case,
// every other byte only with itself.
void compare_rule(unsigned char pattern_byte, unsigned char* mask, unsigned char* value) {
  bool letter = (pattern_byte | 0x20) >= 'a' && (pattern_byte | 0x20) <= 'z';
  *mask = letter ? 0x20 : 0;
  *value = static_cast<unsigned char>(pattern_byte | *mask);
}

// Picks as probes the two bytes of the pattern (one, for a pattern of one
// byte) that are least frequent in the first bytes of the data, folded to
// capitals, so that few positions become candidates.
void choose_probes(ScanNeedle* needle, const char* start, const char* end) {
  const size_t kSample = 65536;
  uint32_t frequency[256] = {};
  size_t size = static_cast<size_t>(end - start);
  const unsigned char* sample = reinterpret_cast<const unsigned char*>(start);
  for (size_t i = 0; i < size && i < kSample; ++i) ++frequency[fold_char(sample[i])];
  const unsigned char* pattern = reinterpret_cast<const unsigned char*>(needle->pattern);
  int best_first = 0, best_second = needle->length - 1;
  uint64_t best = UINT64_MAX;
  for (int i = 0; i < needle->length; ++i) {
    for (int j = i + 1; j < needle->length; ++j) {
      uint64_t weight = (frequency[pattern[i]] + uint64_t{1}) * (frequency[pattern[j]] + 1);
      if (weight < best) {
        best = weight;
        best_first = i;
        best_second = j;
      }
    }
  }
  needle->first.offset = best_first;
  needle->second.offset = best_second;
  compare_rule(pattern[best_first], &needle->first.mask, &needle->first.value);
  compare_rule(pattern[best_second], &needle->second.mask, &needle->second.value);
}

// The kScanWindow event for the window that ends at window_end.
ScanEventKind window_event(FastScan* scan, ScanEvent* event) {
  event->kind = kScanWindow;
  event->offset = static_cast<uint64_t>(scan->window_end - scan->start);
  size_t left = static_cast<size_t>(scan->end - scan->window_end);
  scan->window_end = scan->window < left ? scan->window_end + scan->window : scan->end;
  return kScanWindow;
}

// The scan for an empty pattern, which every line passes: line by line.
ScanEventKind next_line_event(FastScan* scan, ScanEvent* event) {
  if (scan->match_pending) {
    scan->match_pending = false;
    event->kind = kScanMatch;
    event->line = scan->lines_read - 1;
    return kScanMatch;
  }
  const char* at = scan->reader.cursor ? scan->reader.cursor : scan->start;
  if (at < scan->end && at >= scan->window_end) return window_event(scan, event);
  if (next_data_line(&scan->reader, scan->upper, scan->raw) != 0) {
    event->kind = kScanEnd;
    event->line = scan->lines_read;
    return kScanEnd;
  }
  int64_t line = scan->lines_read++;
  event->line = line;
  if (line % kScanProgressInterval == 0) {
    scan->match_pending = true;
    event->kind = kScanProgress;
    return kScanProgress;
  }
  event->kind = kScanMatch;
  return kScanMatch;
}

}  // namespace

bool fast_scan_kernel_available(ScanKernel kernel) {
  switch (kernel) {
    case kScanKernelAuto:
    case kScanKernelPortable:
      return true;
#ifdef NOMYX_X86
    case kScanKernelSse2:
      return __builtin_cpu_supports("sse2");
    case kScanKernelAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    default:
      return false;
#endif
  }
  return false;
}

void fast_scan_begin(FastScan* scan, const SearchSpec* search, const char* start, const char* end,
                     ScanKernel kernel) {
  memset(scan, 0, sizeof *scan);
  scan->search = search;
  ScanNeedle& needle = scan->needle;
  needle.pattern = search->pattern;
  needle.length = static_cast<int>(strlen(search->pattern));
  scan->every_line = needle.length == 0;
  if (strpbrk(search->pattern, "\r\n")) {
    // No line holds a CR or LF, so no position can be a candidate: with the
    // mask's bit set, no byte gives the value 0.
    needle.first = {0, 0x20, 0};
  } else if (needle.length > 0) {
    choose_probes(&needle, start, end);
  }

  if (kernel == kScanKernelAuto) {
    kernel = kScanKernelPortable;
    if (fast_scan_kernel_available(kScanKernelSse2)) kernel = kScanKernelSse2;
    if (fast_scan_kernel_available(kScanKernelAvx2)) kernel = kScanKernelAvx2;
  }
  scan->advance = portable::advance;
  scan->take_event = portable::take_event;
#ifdef NOMYX_X86
  if (kernel == kScanKernelSse2) {
    scan->advance = sse2::advance;
    scan->take_event = sse2::take_event;
  }
  if (kernel == kScanKernelAvx2) {
    scan->advance = avx2::advance;
    scan->take_event = avx2::take_event;
  }
#endif

  scan->start = start;
  scan->end = end;
  // A chunk is read in place when all the bytes its pattern comparison
  // touches lie before the end.
  size_t size = static_cast<size_t>(end - start);
  size_t reach = needle.length > 0 ? static_cast<size_t>(needle.length) - 1 : 0;
  size_t whole = size >= reach ? (size - reach) / kScanChunk : 0;
  scan->main_end = start + whole * kScanChunk;
  scan->window_end = end;
  scan->cursor = start;
  scan->tested_line = -1;
  scan->tested_end = start;
  // The style of the data's line ends, from its first one.
  const char* first_end = start;
  while (first_end < end && first_end - start < 65536 && *first_end != '\r' && *first_end != '\n')
    ++first_end;
  scan->line_feeds = first_end < end && *first_end == '\n';
  scan->reader.start = start;
  scan->reader.end = end;
}

void fast_scan_set_window(FastScan* scan, uint64_t window) {
  scan->window = window;
  size_t size = static_cast<size_t>(scan->end - scan->start);
  scan->window_end = window > 0 && window < size ? scan->start + window : scan->end;
}

ScanEventKind fast_scan_next(FastScan* scan, ScanEvent* event) {
  if (scan->every_line) return next_line_event(scan, event);
  if (scan->next_progress == 0 && scan->start < scan->end) {
    // The first line's progress point comes before anything is read.
    event->kind = kScanProgress;
    event->line = 0;
    scan->next_progress = kScanProgressInterval;
    return kScanProgress;
  }
  for (;;) {
    if (scan->open) {
      if (scan->take_event(scan, event)) return event->kind;
      scan->open = false;
    }
    if (scan->cursor >= scan->end) {
      // One line for each line end, and one more for a last line that the
      // data ends in without a CR or LF.
      bool open_line = scan->end > scan->start && scan->end[-1] != '\r' && scan->end[-1] != '\n';
      event->kind = kScanEnd;
      event->line = scan->lines_ended + open_line;
      return kScanEnd;
    }
    if (scan->cursor >= scan->window_end) return window_event(scan, event);
    scan->advance(scan);
  }
}
