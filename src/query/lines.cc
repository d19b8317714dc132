#include "query/lines.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Counts one byte at a time; the reference for the block code and the way
// through what is left after the last whole block.
void advance_bytes(LineCounter* counter, const char* to) {
  const char* at = counter->at;
  int64_t ends = counter->line_ends;
  bool after_end = counter->after_end;
  for (; at < to; ++at) {
    if (*at == '\r') {
      ++ends;
      after_end = true;
    } else if (*at == '\n') {
      // A LF right after a line end is taken along with it.
      if (after_end) {
        after_end = false;
      } else {
        ++ends;
        after_end = true;
      }
    } else {
      after_end = false;
    }
  }
  counter->at = at;
  counter->line_ends = ends;
  counter->after_end = after_end;
}

#ifdef __SSE2__
uint64_t byte_mask(const char* at, char byte) {
  const __m128i wanted = _mm_set1_epi8(byte);
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    mask |= static_cast<uint64_t>(
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
            << (16 * i);
  }
  return mask;
}
#endif

}  // namespace

void line_counter_begin(LineCounter* counter, const char* start) {
  counter->at = start;
  counter->line_ends = 0;
  counter->after_end = false;
}

void line_counter_advance(LineCounter* counter, const char* to) {
#ifdef __SSE2__
  // 64 bytes at a time. A LF is taken along when the byte before it ended a
  // line; as long as no LF follows a LF inside the block, that byte is a CR
  // (which always ends a line) or, for the first byte, the one before the
  // block. Blocks with LF LF go byte by byte.
  while (to - counter->at >= 64) {
    const char* at = counter->at;
    uint64_t cr = byte_mask(at, '\r');
    uint64_t lf = byte_mask(at, '\n');
    if ((cr | lf) == 0) {
      counter->at = at + 64;
      counter->after_end = false;
      continue;
    }
    if (lf & (lf << 1)) {
      advance_bytes(counter, at + 64);
      continue;
    }
    uint64_t ended_before = (cr << 1) | (counter->after_end ? 1u : 0u);
    uint64_t lf_ends = lf & ~ended_before;
    counter->line_ends += __builtin_popcountll(cr) + __builtin_popcountll(lf_ends);
    counter->after_end = ((cr | lf_ends) >> 63) != 0;
    counter->at = at + 64;
  }
#endif
  advance_bytes(counter, to);
}

const char* line_begin_of(const char* start, const char* at) {
  size_t length = static_cast<size_t>(at - start);
  const char* lf = static_cast<const char*>(memrchr(start, '\n', length));
  const char* from = lf ? lf + 1 : start;
  const char* cr = static_cast<const char*>(memrchr(from, '\r', static_cast<size_t>(at - from)));
  return cr ? cr + 1 : from;
}

const char* line_end_of(const char* at, const char* end) {
  const char* lf = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
  const char* stop = lf ? lf : end;
  const char* cr = static_cast<const char*>(memchr(at, '\r', static_cast<size_t>(stop - at)));
  return cr ? cr : stop;
}
