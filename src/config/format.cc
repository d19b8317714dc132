#include "config/format.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// ---- Configuration lines ----

void config_line_start(ConfigLine* line) {
  line->length = 0;
  line->raw_length = 0;
  line->text[0] = '\0';
}

bool config_line_take(ConfigLine* line, char c) {
  ++line->raw_length;
  if (line->length < kConfigLineMax) line->text[line->length++] = c;
  return c == '\n';
}

void config_line_finish(ConfigLine* line) {
  int length = line->length;
  if (length > 0 && line->text[length - 1] == '\n') --length;
  if (length > 0 && line->text[length - 1] == '\r') --length;
  line->text[length] = '\0';
  line->length = length;
}

bool read_config_line(const char** position, const char* end, ConfigLine* line) {
  const char* p = *position;
  if (p >= end) return false;
  config_line_start(line);
  while (p < end && !config_line_take(line, *p++)) {
  }
  config_line_finish(line);
  *position = p;
  return true;
}

bool parse_version_line(const char* line, char* text) {
  if (strncmp(line, kVersionPrefix, kVersionPrefixLength) != 0) return false;
  strncpy(text, line + kVersionPrefixLength, kVersionTextMax);
  text[kVersionTextMax] = '\0';
  return true;
}

// ---- Records ----

namespace {

// Room for the text of a data line: a line of the data file has at most 503
// characters, so one block serves every line of a scan. Behind the text lie
// kColumnValueMax + 1 more bytes, so that every value can be read that far,
// the first kBlock of them zero.
const size_t kDataTextRoom = 512;
// The bars of a data line are found kBlock bytes at a time, and the places of
// the bars of one block written kPlaces at a time: the pointers of a data
// record have room for that many more.
const size_t kBlock = kBarLineBlock;
const size_t kPlaces = 4;
const size_t kPointerSlack = kBlock + kPlaces;

// The block of the last data record released is kept for the next split
// instead of going back to the heap; lent is the block handed out, if any.
// This is only a cache of memory: no result depends on it.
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
Record split_title_line(const char* line, int columns, bool file_column_mode) {
  size_t count = static_cast<size_t>(columns);
  Record record = static_cast<Record>(calloc(1, count * (sizeof(char*) + kColumnValueMax + 1)));
  if (!record) return nullptr;
  char* values = reinterpret_cast<char*>(record + count);
  for (size_t i = 0; i < count; ++i) record[i] = values + i * (kColumnValueMax + 1);

  int column = 0;
  if (file_column_mode) {
    strcpy(record[0], kFileColumnTitle);
    column = 1;
  }
  if (line[0] == '\0') return record;
  // A NUL, LF or CR ends the line; each value runs to the next bar.
  const char* end = line + 1 + strcspn(line + 1, "\n\r");
  for (const char* p = line + 1; column < columns; ++column) {
    const char* bar = static_cast<const char*>(memchr(p, '|', static_cast<size_t>(end - p)));
    size_t length = static_cast<size_t>((bar ? bar : end) - p);
    memcpy(record[column], p, length < kColumnValueMax ? length : kColumnValueMax);
    if (!bar) break;
    p = bar + 1;
  }
  return record;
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
Record split_data_line(const char* line, int columns) {
  size_t length = strlen(line);  // a CR or LF after the first character ends it sooner
  size_t count = static_cast<size_t>(columns);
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
    bar_line_masks(block, &bars, &ends);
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

void bar_line_masks_plain(const char* p, uint64_t* bars, uint64_t* ends) {
  *bars = *ends = 0;
  for (size_t i = 0; i < kBarLineBlock; ++i) {
    *bars |= uint64_t{p[i] == '|'} << i;
    *ends |= uint64_t{p[i] == '\r' || p[i] == '\n'} << i;
  }
}

void bar_line_masks(const char* p, uint64_t* bars, uint64_t* ends) {
#ifdef __SSE2__
  *bars = *ends = 0;
  const __m128i bar = _mm_set1_epi8('|');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (size_t i = 0; i < kBarLineBlock; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i line_end = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
    *bars |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, bar)))} << i;
    *ends |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(line_end))} << i;
  }
#else
  bar_line_masks_plain(p, bars, ends);
#endif
}

int16_t columns_of_product_line(const char* line, bool file_column_mode) {
  int bars = 0;
  for (const char* p = line; *p; ++p) bars += *p == '|';
  return static_cast<int16_t>(file_column_mode ? bars : bars - 1);
}

Record split_record(const char* line, int columns, bool title_line, bool file_column_mode) {
  if (columns < 1) return nullptr;
  return title_line ? split_title_line(line, columns, file_column_mode)
                    : split_data_line(line, columns);
}

void free_record(Record record) {
  if (record && record == g_lent) {
    g_lent = nullptr;
    g_kept = record;
    return;
  }
  free(record);
}

// ---- Titles and the product lookup ----

namespace {

// Room of the folded copies that lookup_product compares: any padded title
// and any product argument fit.
const size_t kProductCompareSize = kColumnValueMax + 4;

bool has_leading_option_mark(const std::string& text) {
  return !text.empty() && (text[0] == '-' || text[0] == '/');
}

// An argument as it has to be typed in a shell.
std::string shell_word(const std::string& word) {
  bool plain = !word.empty();
  for (unsigned char c : word)
    if (!(isalnum(c) || strchr("-_.+:,/@%", c))) plain = false;
  if (plain) return word;
  std::string out = "\"";
  for (char c : word) {
    if (strchr("\"$`\\", c)) out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void pad_titles(Record titles, int columns) {
  size_t width = 0;
  for (int i = 0; i < columns; ++i) {
    size_t length = strlen(titles[i]);
    if (length > width) width = length;
  }
  for (int i = 0; i < columns; ++i) {
    size_t length = strlen(titles[i]);
    memset(titles[i] + length, ' ', width - length);
  }
}

ProductArgumentCheck check_product_argument(const char* argument) {
  if (strlen(argument) > static_cast<size_t>(kProductArgumentMax)) return kProductArgumentTooLong;
  if (argument[0] == '-' || argument[0] == '/') return kProductArgumentIsOption;
  return kProductArgumentOk;
}

int lookup_product(const char* const* padded_titles, int first, int count, const char* argument) {
  char wanted[kProductCompareSize];
  char title[kProductCompareSize];
  if (check_product_argument(argument) != kProductArgumentOk) return kProductUnknown;
  if (!copy_if_fits(wanted, sizeof wanted, argument)) return kProductUnknown;
  fold_to_capitals(wanted);
  int found = kProductUnknown;
  for (int column = first; column < count; ++column) {
    if (!copy_if_fits(title, sizeof title, padded_titles[column])) continue;
    fold_to_capitals(title);
    if (strstr(title, wanted)) {
      if (found >= 0) return kProductAmbiguous;
      found = column;
    }
  }
  return found;
}

std::vector<std::string> padded_titles(const std::vector<std::string>& titles) {
  size_t width = 0;
  for (const std::string& title : titles) width = title.size() > width ? title.size() : width;
  std::vector<std::string> padded(titles);
  for (std::string& title : padded) title.resize(width, ' ');
  return padded;
}

int lookup_product(const std::vector<std::string>& padded, const std::string& argument) {
  // The titles as the reader holds them: NUL-ended, so a title is read up to
  // its first NUL, and an argument too.
  std::vector<const char*> pointers;
  for (const std::string& title : padded) pointers.push_back(title.c_str());
  return lookup_product(pointers.data(), 0, static_cast<int>(pointers.size()), argument.c_str());
}

TitleCheck check_title(const std::vector<std::string>& titles, size_t index) {
  TitleCheck check{kReachNever, "", "", false};
  const std::string& name = titles[index];
  if (name.empty()) return check;
  std::vector<std::string> padded = padded_titles(titles);
  const int target = static_cast<int>(index);
  check.refused = check_product_argument(name.c_str()) != kProductArgumentOk;
  if (lookup_product(padded, name) == target) {
    check.reach = kReachByName;
    return check;
  }
  // Which other title the name hits, as -p would if it took the name.
  std::string wanted = name;
  fold_to_capitals(&wanted[0]);
  for (size_t i = 0; i < padded.size() && !check.refused; ++i) {
    std::string other = padded[i];
    fold_to_capitals(&other[0]);
    if (i != index && other.find(wanted.c_str()) != std::string::npos) {
      check.also_matches = titles[i];
      break;
    }
  }
  // Other spellings: the name followed by some of its padding blanks; for a
  // name -p refuses by its first character, the name without its leading
  // dashes and slashes, and that followed by padding.
  std::vector<std::string> stems{name};
  size_t lead = name.find_first_not_of("-/");
  if (lead != 0 && lead != std::string::npos) stems.push_back(name.substr(lead));
  for (const std::string& stem : stems) {
    std::string spelling = stem;
    for (size_t blanks = 0; spelling.size() <= kMaxProductArgument; ++blanks) {
      if (spelling != name && lookup_product(padded, spelling) == target) {
        check.reach = kReachBySpelling;
        check.spelling = spelling;
        return check;
      }
      if (blanks >= padded[index].size() - name.size()) break;
      spelling += ' ';
    }
  }
  return check;
}

std::string describe_title(const std::string& title, const TitleCheck& check) {
  if (title.empty()) return "an empty title cannot be picked with -p";
  std::string plain;
  if (title.size() > kMaxProductArgument) {
    plain = "-p takes at most " + std::to_string(kProductArgumentMax) +
            " characters, so the title cannot be given whole";
  } else if (has_leading_option_mark(title)) {
    plain = "-p refuses an argument that begins with - or /, so the title cannot be given whole";
  } else {
    plain = "-p " + shell_word(title) + " also matches " + check.also_matches;
  }
  if (check.reach == kReachBySpelling)
    return plain + "; -p " + shell_word(check.spelling) + " picks it";
  if (check.refused) return plain;
  return plain + ", and no spelling of the name picks it alone";
}

// ---- Values ----

size_t control_at(const char* text, size_t length, size_t i, uint32_t* code) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  unsigned char c = p[i];
  if (c < 0x20 || c == 0x7f) {
    *code = c;
    return 1;
  }
  if (c < 0x80) return 0;
  if (c == 0xc2 && i + 1 < length && p[i + 1] >= 0x80 && p[i + 1] <= 0x9f) {
    *code = p[i + 1];
    return 2;
  }
  if (c == 0xe2 && i + 2 < length && (p[i + 2] & 0xc0) == 0x80) {
    uint32_t point = 0x2000u | (uint32_t{p[i + 1]} & 0x3f) << 6 | (p[i + 2] & 0x3f);
    if ((p[i + 1] & 0xc0) == 0x80 &&
        ((point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069))) {
      *code = point;
      return 3;
    }
  }
  if (c <= 0x9f) {
    // A byte of this range continues a UTF-8 character when a lead byte
    // stands before it with room for it.
    size_t back = 1;
    while (back <= 3 && back <= i && (p[i - back] & 0xc0) == 0x80) ++back;
    if (back <= 3 && back <= i) {
      unsigned char lead = p[i - back];
      size_t width = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
      if (lead >= 0xf5) width = 0;
      if (width > back) return 0;
    }
    *code = c;
    return 1;
  }
  return 0;
}

size_t clean_value_plain(const char* text, size_t length, char* out) {
  size_t written = 0;
  bool in_run = false;  // inside a run of characters that become one blank
  for (size_t i = 0; i < length; ++i) {
    uint32_t code;
    size_t width = text[i] == '|' ? 1 : control_at(text, length, i, &code);
    // A raw byte 0x80 to 0x9F stays: only encoded characters are cleaned, so
    // that a text in another encoding keeps its letters.
    if (width == 1 && static_cast<unsigned char>(text[i]) >= 0x80) width = 0;
    if (width) {
      if (!in_run) out[written++] = ' ';
      in_run = true;
      i += width - 1;
      continue;
    }
    in_run = false;
    out[written++] = text[i];
  }
  size_t start = 0;
  while (start < written && out[start] == ' ') ++start;
  while (written > start && out[written - 1] == ' ') --written;
  if (start) memmove(out, out + start, written - start);
  return written - start;
}

std::string clean_value(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(clean_value(text.data(), text.size(), &out[0]));
  return out;
}

const char* version_text_flaw(const std::string& text) {
  static const std::string too_long = "is longer than the " + std::to_string(kVersionTextMax) +
                                      " characters the search program keeps";
  if (text.size() > kMaxVersionText) return too_long.c_str();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code;
    if (control_at(text.data(), text.size(), i, &code)) return "holds a control character";
  }
  return nullptr;
}

// ---- Writing ----

bool value_reads_back(const std::string& value) {
  if (value.size() > kMaxValue) return false;
  return value.find_first_of(std::string("|\r\n\0", 4)) == std::string::npos;
}

bool write_bar_line(const std::vector<std::string>& values, size_t max_length, std::string* out) {
  size_t length = 1;
  for (const std::string& value : values) {
    if (!value_reads_back(value)) return false;
    length += value.size() + 1;
  }
  if (length > max_length) return false;
  out->reserve(out->size() + length + 2);
  *out += '|';
  for (const std::string& value : values) {
    *out += value;
    *out += '|';
  }
  *out += kLineEnd;
  return true;
}

bool write_configuration(const std::string& version_text, const std::vector<std::string>& titles,
                         std::string* out) {
  if (version_text.size() > kMaxVersionText ||
      version_text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return false;
  if (titles.empty()) return false;
  std::string text = kVersionPrefix + version_text + kLineEnd;
  if (!write_bar_line(titles, kMaxConfigLineRead - (sizeof kLineEnd - 1), &text)) return false;
  *out += text;
  return true;
}
