// The limits of the Nomyx data set format as the search program reads it,
// shared by nomyx-import (which never writes past them) and nomyx-check (which
// reports every place a data set goes past them). Pure functions only.
#ifndef NOMYX_DATASET_LIMITS_H_
#define NOMYX_DATASET_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A column value holds at most this many characters; the reader drops the rest.
const size_t kMaxValue = 256;
// A data line holds at most this many characters, its line end not counted;
// the reader cuts the rest.
const size_t kMaxDataLine = 503;
// A configuration line is read up to this many characters, its line feed (and
// a carriage return before it) included; the reader passes over the rest.
const size_t kMaxConfigLineRead = 499;
// The version text after "Version: " holds at most this many characters.
const size_t kMaxVersionText = 102;
// The argument of -p holds at most this many characters.
const size_t kMaxProductArgument = 111;

// True for the bytes that the format cannot carry inside a value, or that do
// not belong in one: the control bytes 0 to 31 and 127.
inline bool is_control_byte(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// Cleans a label, an engine name or a file name for use as a column value:
// every run of bars, control bytes and Unicode C1 control characters (UTF-8
// C2 80 to C2 9F) becomes one blank, then blanks at either end are removed.
// out must have room for length bytes (the text never grows). Returns the
// length of the cleaned text.
inline size_t clean_value(const char* text, size_t length, char* out);
std::string clean_value(const std::string& text);
// The same, a byte at a time: clean_value copies clean values faster and
// leaves the rest to this one.
size_t clean_value_plain(const char* text, size_t length, char* out);

// A product line of text_length characters, written with a line end of
// end_length characters (2 for CR LF), is read whole.
inline bool product_line_fits(size_t text_length, size_t end_length) {
  return text_length + end_length <= kMaxConfigLineRead;
}

// Why a version text would not be read as written: nullptr when it is fine.
const char* version_text_flaw(const std::string& text);

// The titles of a product line as the search program holds them: the columns
// between the bars, each padded with blanks to the longest one.
std::vector<std::string> padded_titles(const std::vector<std::string>& titles);

// What -p does with an argument over these padded titles: the index of the one
// title that contains it ignoring case, -1 when none does, -2 when more than
// one does.
int lookup_product(const std::vector<std::string>& padded, const std::string& argument);

// How the title at index can be picked out with -p.
enum TitleReach {
  kReachByName,     // -p with the title itself
  kReachByPadding,  // only with the title followed by some of its padding blanks
  kReachNever,      // by no spelling of its name
};
struct TitleCheck {
  TitleReach reach;
  std::string spelling;      // kReachByPadding: the argument that reaches it
  std::string also_matches;  // the other title that the plain name hits
};
TitleCheck check_title(const std::vector<std::string>& titles, size_t index);

// One sentence on a title that -p cannot pick out by its name, such as
// "-p TrendMicro also matches TrendMicro-HouseCall; -p "TrendMicro " picks it".
std::string describe_title(const std::string& title, const TitleCheck& check);

// The columns that the search program finds in a data line: the first
// character is skipped, each bar closes a column, and text after the last bar
// is one more column.
size_t columns_of_line(const char* line, size_t length);

// One way a data line goes past the format's limits.
enum LineFlawKind {
  kFlawLineTooLong,   // amount: the line's length
  kFlawValueTooLong,  // column: which value; amount: its length
  kFlawControlByte,   // column: which value; amount: the byte
  kFlawColumnCount,   // amount: the columns the line has
  kFlawNoLeadingBar,  // the first character, which the reader skips, is no bar
};
struct LineFlaw {
  LineFlawKind kind;
  size_t column;  // counted from 0
  size_t amount;
};

// Every flaw of one data line (without its line end) that should have
// expected_columns columns. An empty line has none.
std::vector<LineFlaw> data_line_flaws(const char* line, size_t length, size_t expected_columns);

// --- The fast path of clean_value, inline: it runs once for every label read ---

// True when a byte of the word is below 0x20, a bar, or 0x7f and above (DEL,
// and every byte of a character beyond ASCII, C1 controls among them). It
// may flag a word that is clean after all, never misses one.
inline bool word_needs_cleaning(uint64_t word) {
  const uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t below_space = (word - kOnes * 0x20) & ~word;
  uint64_t high_or_del = (word + kOnes) | word;
  uint64_t bar = word ^ (kOnes * '|');
  return ((below_space | high_or_del | ((bar - kOnes) & ~bar)) & kHigh) != 0;
}

#if defined(__SSE2__)
// The same test on sixteen bytes: bytes 0x80 and above count as below 0x20,
// being negative as signed bytes.
inline bool block_needs_cleaning(__m128i block) {
  __m128i low = _mm_cmplt_epi8(block, _mm_set1_epi8(0x20));
  __m128i bar = _mm_cmpeq_epi8(block, _mm_set1_epi8('|'));
  __m128i del = _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7f));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, bar), del)) != 0;
}
#endif

// Copies a text that needs no cleaning, many bytes at a time, the last block
// overlapping the one before; false (with out in any state) when it may need
// cleaning. Text beyond ASCII takes the plain loop.
inline bool copy_if_clean(const char* text, size_t length, char* out) {
  if (length == 0) return true;
  if (text[0] == ' ' || text[length - 1] == ' ') return false;
  if (length < 8) {
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c >= 0x7f || c == '|') return false;
      out[i] = static_cast<char>(c);
    }
    return true;
  }
#if defined(__SSE2__)
  if (length >= 16) {
    __m128i block;
    for (size_t i = 0; i + 16 < length; i += 16) {
      block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      if (block_needs_cleaning(block)) return false;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), block);
    }
    block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length - 16));
    if (block_needs_cleaning(block)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length - 16), block);
    return true;
  }
#endif
  uint64_t word;
  for (size_t i = 0; i + 8 < length; i += 8) {
    memcpy(&word, text + i, 8);
    if (word_needs_cleaning(word)) return false;
    memcpy(out + i, &word, 8);
  }
  memcpy(&word, text + length - 8, 8);
  if (word_needs_cleaning(word)) return false;
  memcpy(out + length - 8, &word, 8);
  return true;
}

inline size_t clean_value(const char* text, size_t length, char* out) {
  if (copy_if_clean(text, length, out)) return length;
  return clean_value_plain(text, length, out);
}

#endif  // NOMYX_DATASET_LIMITS_H_
