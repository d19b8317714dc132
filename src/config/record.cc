#include "config/record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmdline/cmdline.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

int16_t g_column_count = 0;

namespace {

// Room for the text of a data line: a line of the data file has at most 503
// characters, so one block serves every line of a scan. Behind the text lie
// kColumnValueMax + 1 more bytes, so that every value can be read that far,
// the first kBlock of them zero.
const size_t kDataTextRoom = 512;
// The bars of a data line are found kBlock bytes at a time, and the places of
// the bars of one block written kPlaces at a time: the pointers of a data
// record have room for that many more.
const size_t kBlock = 64;
const size_t kPlaces = 4;
const size_t kPointerSlack = kBlock + kPlaces;

// The scan splits and releases one data record per matching line. The block
// of the last one released is kept for the next split instead of going back
// to the heap; lent is the block handed out, if any.
Record g_kept = nullptr;
size_t g_kept_size = 0;
Record g_lent = nullptr;

Record take_block(size_t size) {
  if (g_kept && g_kept_size >= size) {
    g_lent = g_kept;
    g_kept = nullptr;
    return g_lent;
  }
  if (g_lent) return static_cast<Record>(malloc(size));  // a second record at a time
  free(g_kept);
  g_kept = nullptr;
  g_lent = static_cast<Record>(malloc(size));
  if (g_lent) g_kept_size = size;
  return g_lent;
}

// The product line: every value its own zero-filled buffer of
// kColumnValueMax + 1 bytes, so that the titles can be padded in place.
Record split_title_line(const char* line) {
  size_t count = static_cast<size_t>(g_column_count);
  Record record = static_cast<Record>(calloc(1, count * (sizeof(char*) + kColumnValueMax + 1)));
  if (!record) return nullptr;
  char* values = reinterpret_cast<char*>(record + count);
  for (size_t i = 0; i < count; ++i) record[i] = values + i * (kColumnValueMax + 1);

  int column = 0;
  if (g_settings.file_column_mode) {
    strcpy(record[0], "File");
    column = 1;
  }
  if (line[0] == '\0') return record;
  // A NUL, LF or CR ends the line; each value runs to the next bar.
  const char* end = line + 1 + strcspn(line + 1, "\n\r");
  for (const char* p = line + 1; column < g_column_count; ++column) {
    const char* bar = static_cast<const char*>(memchr(p, '|', static_cast<size_t>(end - p)));
    size_t length = static_cast<size_t>((bar ? bar : end) - p);
    memcpy(record[column], p, length < kColumnValueMax ? length : kColumnValueMax);
    if (!bar) break;
    p = bar + 1;
  }
  return record;
}

// The bars among the kBlock bytes at p, and the carriage returns and line
// feeds: bit i is set when p[i] is one.
void block_masks(const char* p, uint64_t* bars, uint64_t* ends) {
  *bars = *ends = 0;
#ifdef __SSE2__
  const __m128i bar = _mm_set1_epi8('|');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (size_t i = 0; i < kBlock; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i line_end = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
    *bars |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, bar)))} << i;
    *ends |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(line_end))} << i;
  }
#else
  for (size_t i = 0; i < kBlock; ++i) {
    *bars |= uint64_t{p[i] == '|'} << i;
    *ends |= uint64_t{p[i] == '\r' || p[i] == '\n'} << i;
  }
#endif
}

// The number of bits set, without a call: the build does not assume the
// processor's bit count instruction.
int bit_count(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int>((bits * 0x0101010101010101ull) >> 56);
}

// A data line: the values point into one copy of the line, each ended where
// its bar stood, or cut at kColumnValueMax characters; columns that the line
// does not reach point at its terminating NUL.
Record split_data_line(const char* line) {
  size_t length = strlen(line);  // a CR or LF after the first character ends it sooner
  size_t count = static_cast<size_t>(g_column_count);
  size_t room = (length + 1 > kDataTextRoom ? length + 1 : kDataTextRoom) + kColumnValueMax + 1;
  Record record = take_block((count + kPointerSlack) * sizeof(char*) + room);
  if (!record) return nullptr;
  char* text = reinterpret_cast<char*>(record + count + kPointerSlack);
  memcpy(text, line, length);
  char* end = text + length;
  memset(end, 0, kBlock);
  if (length == 0) {
    for (size_t column = 0; column < count; ++column) record[column] = end;
    return record;
  }

  // The start of each column: the second character, then the character after
  // each bar, up to the bar that closes the last column. The bars are found a
  // block at a time and their places written four at a time, into the
  // pointers' slack where a block holds more than are needed; the last block
  // reads the zero bytes behind the text.
  record[0] = text + 1;
  char** next = record + 1;
  char** const last = record + 1 + count;
  for (char* block = text + 1; block < end && next < last; block += kBlock) {
    uint64_t bars, ends;
    block_masks(block, &bars, &ends);
    if (ends) {
      int stop = __builtin_ctzll(ends);
      end = block + stop;
      *end = '\0';
      bars &= (uint64_t{1} << stop) - 1;
    }
    char** found = next + bit_count(bars);
    for (; next < found; next += kPlaces) {
      for (size_t i = 0; i < kPlaces; ++i) {
        next[i] = block + __builtin_ctzll(bars | uint64_t{1} << 63) + 1;
        bars &= bars - 1;
      }
    }
    next = found;
    if (ends) break;
  }

  // Each column the line reaches ends at the bar before the next column's
  // start, or at the end of the text; the others are empty.
  size_t bars = static_cast<size_t>(next - (record + 1));
  size_t reached = bars + 1 < count ? bars + 1 : count;
  for (size_t column = 0; column < reached; ++column) {
    char* start = record[column];
    char* stop = column < bars ? record[column + 1] - 1 : end;
    if (stop - start > kColumnValueMax) start[kColumnValueMax] = '\0';
    *stop = '\0';
  }
  for (size_t column = reached; column < count; ++column) record[column] = end;
  return record;
}

}  // namespace

Record split_bar_line(const char* line, int16_t title_line) {
  if (g_column_count == 0) {
    int bars = 0;
    for (const char* p = line; *p; ++p) bars += *p == '|';
    g_column_count = static_cast<int16_t>(g_settings.file_column_mode ? bars : bars - 1);
  }
  if (g_column_count < 1) return nullptr;
  return title_line ? split_title_line(line) : split_data_line(line);
}

void free_record(Record record) {
  if (record && record == g_lent) {
    g_lent = nullptr;
    g_kept = record;
    return;
  }
  free(record);
}
