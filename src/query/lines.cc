#include "query/lines.h"

#include <cstring>

#include "base/text.h"
#include "search/datafile.h"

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
// Bit i set where byte i of the 16 at at is a CR or LF.
unsigned terminators16(const char* at) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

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
#ifdef __SSE2__
  while (at - start >= 16) {
    unsigned hits = terminators16(at - 16);
    if (hits) return at - 16 + (31 - __builtin_clz(hits)) + 1;
    at -= 16;
  }
#endif
  while (at > start && at[-1] != '\r' && at[-1] != '\n') --at;
  return at;
}

const char* line_end_of(const char* at, const char* end) {
#ifdef __SSE2__
  while (end - at >= 16) {
    unsigned hits = terminators16(at);
    if (hits) return at + __builtin_ctz(hits);
    at += 16;
  }
#endif
  while (at < end && *at != '\r' && *at != '\n') ++at;
  return at;
}

void copy_data_line(const char* line, const char* end, char* upper, char* raw) {
  int length = 0;
#ifdef __SSE2__
  // 16 bytes at a time while they lie before end and fit the buffers whole;
  // bytes stored past the line's end are overwritten by the NUL or lie
  // beyond it.
  const __m128i shift = _mm_set1_epi8(static_cast<char>(128 - 'a'));
  const __m128i lower_limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i case_bit = _mm_set1_epi8(32);
  while (end - line - length >= 16 && length + 16 <= kDataLineMax) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + length));
    __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), lower_limit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw + length), bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(upper + length),
                     _mm_sub_epi8(bytes, _mm_and_si128(lower, case_bit)));
    unsigned hits = terminators16(line + length);
    if (hits) {
      length += __builtin_ctz(hits);
      raw[length] = upper[length] = '\0';
      return;
    }
    length += 16;
  }
#endif
  while (line + length < end && length < kDataLineMax && line[length] != '\r' &&
         line[length] != '\n') {
    unsigned char c = static_cast<unsigned char>(line[length]);
    raw[length] = static_cast<char>(c);
    upper[length] = static_cast<char>(fold_char(c));
    ++length;
  }
  raw[length] = upper[length] = '\0';
}
