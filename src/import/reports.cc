#include "import/reports.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "config/format.h"
#include "search/dataline.h"

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING, "the reader needs simdjson's padding");

#define RETURN_IF_ERROR(expression)       \
  do {                                    \
    error_code error_ = (expression);     \
    if (error_ != SUCCESS) return error_; \
  } while (false)

// Where the reader stands between documents.
enum JsonLevel {
  kTopLevel,  // between documents
  kInArray,   // in a top-level array of reports
  kInData,    // in the list of {"data": [...]}
  kDataTail,  // after that list, in the rest of its object
};

const size_t kDefaultBatch = 1 << 20;
const size_t kDefaultMinBatch = 64 << 10;
const size_t kDefaultMaxDocument = 16 << 20;
const size_t kDefaultWindow = 8 << 20;

struct JsonReader {
  od::parser parser;
  EngineRegistry* registry = nullptr;
  const ReportHandler* handler = nullptr;

  // The region being read, and a line count that only moves forward.
  const char* data = nullptr;
  size_t length = 0;
  uint64_t first_line = 1;
  size_t counted_offset = 0;
  uint64_t counted_line = 1;

  // The report being built.
  Report report;
  int name_rank = 0;  // how good report.name is: 0 none, 1 one of several, 2 the name
  bool has_label_source = false;
  bool is_report_list = false;  // the object held {"data": [...]}
  // Which label of the report each engine has: valid where stamp matches.
  struct EngineSlot {
    uint32_t stamp;
    uint32_t label;
    bool renamed;
  };
  std::vector<EngineSlot> slots;
  uint32_t current_stamp = 0;
  // Reading a stream of documents: a list of reports stops it, so that the
  // list is read element by element and a broken one costs one report.
  bool in_stream = false;
  // A failure that ends the run (out of memory, a report over the limit).
  std::string failure;
  // The piece being parsed, copied out with blank padding: what simdjson
  // makes of a broken document can depend on the bytes around it, and those
  // depend on where the region ends.
  std::string piece;
  size_t piece_start = 0;
  // Reading on demand passes over the values it does not need without
  // checking them, so a document of no known format may be a broken one. The
  // stream hands such a document over to the piece reader (stream_deferred),
  // which checks the piece whole (in_piece) and calls a broken one bad JSON
  // (piece_broken), wherever the input was cut.
  bool stream_deferred = false;
  bool in_piece = false;
  bool piece_broken = false;
  simdjson::dom::parser checker;

  JsonReaderSizes sizes{kDefaultBatch, kDefaultMinBatch, kDefaultMaxDocument, kDefaultWindow};
  // Where reading stands, kept from one region to the next.
  JsonLevel level = kTopLevel;
  bool expect_value = false;            // in a list: an element (or its end) comes next
  bool list_start = false;              // right after the list's "[": it may end at once
  bool seeking = false;                 // after a broken document: skip to a line that begins one
  bool recovering = false;              // the document being read follows a broken one
  bool loose_list = false;              // reading resumed inside a list: a new document may end it
  uint64_t credit = uint64_t(1) << 62;  // bytes read cleanly since a stream stopped
  bool region_starts_line = true;       // only blanks stand before the region on its line
  bool region_at_line_start = true;     // the region begins a line
};

namespace {

uint64_t line_at(JsonReader* r, size_t offset) {
  if (offset < r->counted_offset) {
    r->counted_offset = 0;
    r->counted_line = r->first_line;
  }
  const char* p = r->data + r->counted_offset;
  const char* end = r->data + offset;
  while (p < end) {
    const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!newline) break;
    ++r->counted_line;
    p = newline + 1;
  }
  r->counted_offset = offset;
  return r->counted_line;
}

void skip(JsonReader* r, SkipReason reason, size_t offset, const std::string& detail) {
  r->handler->on_skip(r->handler->context, reason, line_at(r, offset), detail);
}

// --- Building one report ---

void begin_report(JsonReader* r) {
  Report& report = r->report;
  report.hash_kind = kNoHash;
  memset(report.digest, 0, sizeof report.digest);
  report.hash_text.clear();
  report.name.clear();
  report.labels.clear();
  report.text_length = 0;
  r->name_rank = 0;
  r->has_label_source = false;
  ++r->current_stamp;
}

void add_label(JsonReader* r, EngineRef engine, std::string_view label) {
  if (engine.id < 0) return;
  size_t id = static_cast<size_t>(engine.id);
  if (r->slots.size() <= id) r->slots.resize(id + 1, JsonReader::EngineSlot{0, 0, false});
  JsonReader::EngineSlot& slot = r->slots[id];
  bool replace = false;
  if (slot.stamp == r->current_stamp) {
    // The first label of an engine counts, unless it came under an old name
    // and this one comes under the new name.
    if (!slot.renamed || engine.renamed) return;
    replace = true;
  }
  Report& report = r->report;
  size_t offset = report.text_length;
  if (report.text.size() < offset + label.size())
    report.text.resize(std::max(2 * report.text.size(), offset + label.size()));
  size_t length = clean_value(label.data(), label.size(), &report.text[offset]);
  if (length == 0) return;
  ReportLabel entry{engine.id, static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
  if (length > kMaxValue)
    entry.length = kLabelTooLong;
  else
    report.text_length = offset + length;
  slot.renamed = engine.renamed;
  if (replace) {
    report.labels[slot.label] = entry;
  } else {
    slot.stamp = r->current_stamp;
    slot.label = static_cast<uint32_t>(report.labels.size());
    report.labels.push_back(entry);
  }
}

// The value of a hex digit, or 0xff for any other byte.
struct HexDigits {
  uint8_t value[256];
  HexDigits() {
    memset(value, 0xff, sizeof value);
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) value['a' + i] = value['A' + i] = static_cast<uint8_t>(10 + i);
  }
};
const HexDigits kHexDigits;

// Takes a hash when it is well-formed hex of its kind's length and stronger
// than the one the report has.
void set_hash(JsonReader* r, HashKind kind, std::string_view text) {
  static const size_t kDigits[] = {0, 32, 40, 64};
  Report& report = r->report;
  if (kind <= report.hash_kind || text.size() != kDigits[kind]) return;
  uint8_t digest[32] = {0};
  uint8_t bad = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t high = kHexDigits.value[static_cast<unsigned char>(text[i])];
    uint8_t low = kHexDigits.value[static_cast<unsigned char>(text[i + 1])];
    bad |= high | low;
    digest[i / 2] = static_cast<uint8_t>(high << 4 | (low & 0x0f));
  }
  if (bad & 0xf0) return;
  report.hash_kind = kind;
  memcpy(report.digest, digest, sizeof digest);
  report.hash_text.assign(text.data(), text.size());
  for (char& c : report.hash_text) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
}

void set_name(JsonReader* r, int rank, std::string_view text) {
  if (rank <= r->name_rank) return;
  std::string cleaned(text.size(), '\0');
  cleaned.resize(clean_value(text.data(), text.size(), &cleaned[0]));
  if (cleaned.empty()) return;
  r->report.name = cleaned;
  r->name_rank = rank;
}

// Hands the report on, or skips it when it has no label source.
void finish_report(JsonReader* r, size_t offset) {
  if (!r->has_label_source) {
    if (r->in_stream) {
      r->stream_deferred = true;
      return;
    }
    if (r->in_piece) {
      simdjson::dom::element whole;
      size_t length = r->piece.size() - kJsonPadding;
      if (r->checker.parse(r->piece.data(), length, false).get(whole) != simdjson::SUCCESS) {
        r->piece_broken = true;
        return;
      }
    }
    skip(r, kSkipUnknownFormat, offset,
         "no av_labels, scans, last_analysis_results or scan_details");
    return;
  }
  r->handler->on_report(r->handler->context, r->report);
}

// --- Reading the formats ---

error_code get_type(od::value& value, od::json_type* type) {
  return value.type().get(*type);
}

// A value of another type than asked for is passed over; any other error
// means the document is broken.
bool is_other_type(error_code error) {
  return error == simdjson::INCORRECT_TYPE;
}

// A label dump: [[engine, label], ...].
error_code read_label_pairs(JsonReader* r, od::array pairs) {
  for (auto item : pairs) {
    od::array pair;
    error_code error = item.get_array().get(pair);
    if (is_other_type(error)) continue;
    RETURN_IF_ERROR(error);
    EngineRef engine{-1, false};
    int index = 0;
    for (auto part : pair) {
      // Every element is looked at, so that a broken one is found out.
      RETURN_IF_ERROR(part.error());
      if (index < 2) {
        std::string_view text;
        error = part.get_string().get(text);
        if (!is_other_type(error)) {
          RETURN_IF_ERROR(error);
          if (index == 0) engine = engine_lookup(r->registry, text.data(), text.size());
          if (index == 1) add_label(r, engine, text);
        }
      }
      ++index;
    }
  }
  return SUCCESS;
}

// {engine: {..., result_key: label or null, ...}, ...}
error_code read_engine_results(JsonReader* r, od::object results, std::string_view result_key) {
  for (auto field : results) {
    std::string_view name;
    RETURN_IF_ERROR(field.unescaped_key().get(name));
    EngineRef engine = engine_lookup(r->registry, name.data(), name.size());
    od::value details_value;
    RETURN_IF_ERROR(field.value().get(details_value));
    od::json_type type;
    RETURN_IF_ERROR(get_type(details_value, &type));
    if (type != od::json_type::object) continue;
    od::object details;
    RETURN_IF_ERROR(details_value.get_object().get(details));
    for (auto detail : details) {
      std::string_view key;
      RETURN_IF_ERROR(detail.unescaped_key().get(key));
      if (key != result_key) continue;
      od::value result;
      RETURN_IF_ERROR(detail.value().get(result));
      RETURN_IF_ERROR(get_type(result, &type));
      if (type == od::json_type::string) {
        std::string_view label;
        RETURN_IF_ERROR(result.get_string().get(label));
        add_label(r, engine, label);
      }
    }
  }
  return SUCCESS;
}

error_code read_string(od::value& value, std::string_view* text, bool* found) {
  od::json_type type;
  RETURN_IF_ERROR(get_type(value, &type));
  *found = type == od::json_type::string;
  return *found ? value.get_string().get(*text) : SUCCESS;
}

// The first string of an array of names.
error_code read_first_name(JsonReader* r, od::value& value) {
  od::json_type type;
  RETURN_IF_ERROR(get_type(value, &type));
  if (type != od::json_type::array) return SUCCESS;
  od::array names;
  RETURN_IF_ERROR(value.get_array().get(names));
  for (auto item : names) {
    od::value name;
    RETURN_IF_ERROR(item.get(name));
    std::string_view text;
    bool found;
    RETURN_IF_ERROR(read_string(name, &text, &found));
    if (found) set_name(r, 1, text);
    break;
  }
  return SUCCESS;
}

error_code read_report_list(JsonReader* r, od::array items);

enum Key {
  kOtherKey,
  kLabelPairs,
  kEngineResults,  // VirusTotal: {engine: {"result": label}}
  kEngineThreats,  // MetaDefender: {engine: {"threat_found": label}}
  kHashSha256,
  kHashSha1,
  kHashMd5,
  kBestName,
  kNameList,
  kWrapper,  // an object read as part of the same report
  kData,     // a wrapper, or a list of reports
};

// Keys are compared as they stand in the input, without copying them out,
// and only with the known keys of the same first letter.
Key key_of(od::raw_json_string key) {
  using namespace std::string_view_literals;
  switch (key.raw()[0]) {
    case 'a':
      if (key == "av_labels"sv) return kLabelPairs;
      if (key == "attributes"sv) return kWrapper;
      break;
    case 'd':
      if (key == "data"sv) return kData;
      if (key == "display_name"sv) return kBestName;
      break;
    case 'f':
      if (key == "file_info"sv) return kWrapper;
      break;
    case 'i':
      if (key == "id"sv) return kHashSha256;
      break;
    case 'l':
      if (key == "last_analysis_results"sv) return kEngineResults;
      break;
    case 'm':
      if (key == "md5"sv) return kHashMd5;
      if (key == "meaningful_name"sv) return kBestName;
      break;
    case 'n':
      if (key == "names"sv) return kNameList;
      break;
    case 's':
      if (key == "sha256"sv) return kHashSha256;
      if (key == "sha1"sv) return kHashSha1;
      if (key == "scans"sv) return kEngineResults;
      if (key == "scan_details"sv) return kEngineThreats;
      if (key == "scan_results"sv) return kWrapper;
      if (key == "submission_names"sv) return kNameList;
      break;
  }
  return kOtherKey;
}

// The keys of all four formats are looked for at once; the wrapper objects of
// the nested formats are read as part of the same report.
error_code read_report_object(JsonReader* r, od::object object, int depth) {
  for (auto item : object) {
    od::field field;
    RETURN_IF_ERROR(std::move(item).get(field));
    Key key = key_of(field.key());
    if (key == kOtherKey) continue;
    od::value& value = field.value();
    od::json_type type;
    RETURN_IF_ERROR(get_type(value, &type));
    std::string_view text;
    bool found;
    switch (key) {
      case kLabelPairs:
        if (type == od::json_type::array) {
          od::array pairs;
          RETURN_IF_ERROR(value.get_array().get(pairs));
          RETURN_IF_ERROR(read_label_pairs(r, pairs));
          r->has_label_source = true;
        }
        break;
      case kEngineResults:
      case kEngineThreats:
        if (type == od::json_type::object) {
          od::object results;
          RETURN_IF_ERROR(value.get_object().get(results));
          RETURN_IF_ERROR(
              read_engine_results(r, results, key == kEngineThreats ? "threat_found" : "result"));
          r->has_label_source = true;
        }
        break;
      case kHashSha256:
      case kHashSha1:
      case kHashMd5:
        RETURN_IF_ERROR(read_string(value, &text, &found));
        if (found) set_hash(r, key == kHashMd5 ? kMd5 : key == kHashSha1 ? kSha1 : kSha256, text);
        break;
      case kBestName:
        RETURN_IF_ERROR(read_string(value, &text, &found));
        if (found) set_name(r, 2, text);
        break;
      case kNameList:
        RETURN_IF_ERROR(read_first_name(r, value));
        break;
      case kWrapper:
      case kData:
        if (depth < 3 && type == od::json_type::object) {
          od::object inner;
          RETURN_IF_ERROR(value.get_object().get(inner));
          RETURN_IF_ERROR(read_report_object(r, inner, depth + 1));
        } else if (depth == 0 && key == kData && type == od::json_type::array) {
          if (r->in_stream) return simdjson::INCORRECT_TYPE;
          od::array items;
          RETURN_IF_ERROR(value.get_array().get(items));
          RETURN_IF_ERROR(read_report_list(r, items));
          r->is_report_list = true;  // after the list: each of its reports clears it
        }
        break;
      case kOtherKey:
        break;
    }
  }
  return SUCCESS;
}

size_t offset_of(JsonReader* r, od::value& value, size_t fallback) {
  const char* location = nullptr;
  if (value.current_location().get(location) != SUCCESS) return fallback;
  // In a piece's copy, or in the region itself (a document stream).
  const char* piece = r->piece.data();
  size_t length = r->piece.size() < kJsonPadding ? 0 : r->piece.size() - kJsonPadding;
  if (location >= piece && location <= piece + length)
    return r->piece_start + static_cast<size_t>(location - piece);
  if (location < r->data || location > r->data + r->length) return fallback;
  return static_cast<size_t>(location - r->data);
}

bool is_json_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A scalar is still read, so that text that is no JSON at all is found out.
template <typename Value>
error_code check_scalar_of(Value& value, od::json_type type, bool* is_scalar) {
  *is_scalar = true;
  switch (type) {
    case od::json_type::string: {
      // A string that is a whole document of a stream is not unescaped:
      // simdjson 3.0.1 reaches for a parser such a document does not have.
      if constexpr (std::is_same_v<Value, od::document_reference>) return SUCCESS;
      std::string_view text;
      return value.get_string().get(text);
    }
    case od::json_type::number: {
      double number;
      return value.get_double().get(number);
    }
    case od::json_type::boolean: {
      bool flag;
      return value.get_bool().get(flag);
    }
    case od::json_type::null: {
      std::string_view token = value.raw_json_token();
      size_t end = 0;
      while (end < token.size() && !is_json_blank(token[end]) && token[end] != ',' &&
             token[end] != ']' && token[end] != '}')
        ++end;
      return token.substr(0, end) == "null" ? SUCCESS : simdjson::N_ATOM_ERROR;
    }
    default:
      *is_scalar = false;  // an array
      return SUCCESS;
  }
}

// One element of a list (a value of a list read whole, or a piece read on its
// own): a report, or skipped when it is no object.
template <typename Value>
error_code read_element(JsonReader* r, Value& value, size_t offset) {
  od::json_type type;
  RETURN_IF_ERROR(value.type().get(type));
  if (type == od::json_type::object) {
    od::object object;
    RETURN_IF_ERROR(value.get_object().get(object));
    begin_report(r);
    r->is_report_list = false;
    RETURN_IF_ERROR(read_report_object(r, object, 1));
    finish_report(r, offset);
    return SUCCESS;
  }
  bool is_scalar;
  RETURN_IF_ERROR(check_scalar_of(value, type, &is_scalar));
  skip(r, kSkipUnknownFormat, offset, "not a JSON object");
  return SUCCESS;
}

error_code read_report_list(JsonReader* r, od::array items) {
  for (auto item : items) {
    od::value value;
    RETURN_IF_ERROR(item.get(value));
    size_t offset = offset_of(r, value, r->counted_offset);
    RETURN_IF_ERROR(read_element(r, value, offset));
  }
  return SUCCESS;
}

// One document of the stream: a report, an array of reports, {"data": [...]}.
error_code read_document(JsonReader* r, od::document_reference document, size_t offset) {
  od::json_type type;
  RETURN_IF_ERROR(document.type().get(type));
  if (type == od::json_type::object) {
    od::object object;
    RETURN_IF_ERROR(document.get_object().get(object));
    begin_report(r);
    r->is_report_list = false;
    RETURN_IF_ERROR(read_report_object(r, object, 0));
    if (!r->is_report_list) finish_report(r, offset);
    return SUCCESS;
  }
  if (type == od::json_type::array) {
    od::array items;
    RETURN_IF_ERROR(document.get_array().get(items));
    return read_report_list(r, items);
  }
  bool is_scalar;
  RETURN_IF_ERROR(check_scalar_of(document, type, &is_scalar));
  skip(r, kSkipUnknownFormat, offset, "not a JSON object");
  return SUCCESS;
}

// --- Streams of documents ---
//
// Runs of small documents (JSON lines, mostly) are read with one simdjson
// document stream, in batches. Everything else is taken apart here, one piece
// at a time, so that no piece larger than one report is ever held: a large
// array or {"data": [...]} list is read element by element, and after a broken
// document, reading goes on one document at a time at the next line that
// begins with "{" or "[".

bool is_fatal(error_code error) {
  return error == simdjson::MEMALLOC;
}

std::string error_detail(error_code error) {
  return std::string("bad JSON (") + simdjson::error_message(error) + ")";
}

size_t skip_blanks(const char* data, size_t position, size_t end) {
  while (position < end && is_json_blank(data[position])) ++position;
  return position;
}

size_t line_end(const char* data, size_t position, size_t end) {
  const void* newline = memchr(data + position, '\n', end - position);
  return newline ? static_cast<size_t>(static_cast<const char*>(newline) - data) : end;
}

bool begins_document(char c) {
  return c == '{' || c == '[';
}

// The next line after position that begins with "{" or "[" (end if none).
size_t next_document_line(const char* data, size_t position, size_t end) {
  for (;;) {
    position = line_end(data, position, end);
    if (position >= end) return end;
    ++position;
    if (position < end && begins_document(data[position])) return position;
  }
}

// Whether only blanks stand before position on its line.
bool begins_line(JsonReader* r, size_t position) {
  while (position > 0 && r->data[position - 1] != '\n' && is_json_blank(r->data[position - 1]))
    --position;
  return position == 0 ? r->region_starts_line : r->data[position - 1] == '\n';
}

// What a document stream found.
enum StreamStatus { kStreamClean, kStreamStopped };

struct StreamOutcome {
  StreamStatus status;
  size_t done;       // from start: the documents before this point are read
  size_t truncated;  // kStreamClean: bytes at the end that hold no finished document
  error_code error;  // kStreamStopped: why
  size_t last;       // from start: where the last document read begins (SIZE_MAX: none)
};

// Reads the documents in [start, end) with one document stream. Each must
// begin its line: on a broken line simdjson can make documents of pieces of
// it, which this finds out.
StreamOutcome run_stream(JsonReader* r, size_t start, size_t end, size_t batch) {
  StreamOutcome outcome{kStreamClean, 0, 0, SUCCESS, SIZE_MAX};
  // A batch longer than the documents would only take memory.
  if (batch > end - start) batch = end - start;
  od::document_stream stream;
  error_code error = r->parser.iterate_many(r->data + start, end - start, batch).get(stream);
  if (error != SUCCESS) {
    outcome.status = kStreamStopped;
    outcome.error = error;
    return outcome;
  }
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    size_t at = it.current_index();
    od::document_reference document;
    error = it.error();
    if (error == SUCCESS && !begins_line(r, start + at)) error = simdjson::TAPE_ERROR;
    // Only objects are read here. An array is a list of reports, read piece
    // by piece; a scalar is read piece by piece too, since the stream can
    // take a string and what follows it on the line for one document.
    if (error == SUCCESS && r->data[start + at] != '{') error = simdjson::INCORRECT_TYPE;
    if (error == SUCCESS) error = (*it).get(document);
    r->in_stream = true;
    r->stream_deferred = false;
    if (error == SUCCESS) error = read_document(r, document, start + at);
    r->in_stream = false;
    // A document of no known format is read again as a piece, checked whole.
    if (error == SUCCESS && r->stream_deferred) error = simdjson::INCORRECT_TYPE;
    if (error != SUCCESS) {
      // Nothing of this document is handed on: its one report comes last.
      outcome.status = kStreamStopped;
      outcome.done = at;
      outcome.error = error;
      return outcome;
    }
    outcome.last = at;
  }
  outcome.truncated = stream.truncated_bytes();
  outcome.done = end - start - outcome.truncated;
  return outcome;
}

// --- Finding where a value ends, without parsing it ---

enum ScanStatus { kScanClosed, kScanUnfinished, kScanBroken, kScanList };

struct Scan {
  ScanStatus status;
  size_t end;  // kScanClosed: one past the value; kScanList: the list's "["
  const char* why = "unfinished document";  // kScanBroken
};

// Byte classes of the scan.
enum ByteClass : uint8_t { kPlain, kOpen, kClose, kQuote, kNewline, kBackslash };

struct ByteClasses {
  uint8_t outside[256];  // between strings
  uint8_t inside[256];   // in a string
  ByteClasses() {
    memset(outside, kPlain, sizeof outside);
    memset(inside, kPlain, sizeof inside);
    for (unsigned char c : {'{', '['}) outside[c] = kOpen;
    for (unsigned char c : {'}', ']'}) outside[c] = kClose;
    outside[unsigned('"')] = inside[unsigned('"')] = kQuote;
    outside[unsigned('\n')] = inside[unsigned('\n')] = kNewline;
    inside[unsigned('\\')] = kBackslash;
  }
};
const ByteClasses kByteClasses;

// The end of the string whose opening quote is at data[position]. A line feed
// in it (not allowed in JSON) breaks it.
Scan scan_string(const char* data, size_t position, size_t end, bool at_end) {
  const uint8_t* classes = kByteClasses.inside;
  for (size_t i = position + 1; i < end; ++i) {
    switch (classes[static_cast<unsigned char>(data[i])]) {
      case kQuote:
        return {kScanClosed, i + 1};
      case kBackslash:
        ++i;
        if (i < end && data[i] == '\n') return {kScanBroken, i, "a line break in a string"};
        break;
      case kNewline:
        return {kScanBroken, i, "a line break in a string"};
      default:
        break;
    }
  }
  return {at_end ? kScanBroken : kScanUnfinished, end};
}

bool ends_scalar(char c) {
  return is_json_blank(c) || c == ',' || c == ':' || c == ']' || c == '}' || c == '[' || c == '{' ||
         c == '"';
}

// The end of the value that begins at data[position]: brackets are counted
// (simdjson checks them and everything else once the value is whole). With
// strict, a line inside the value that begins with "{" or "[" breaks it: after
// a broken document, that keeps each byte read a bounded number of times.
Scan scan_value(const char* data, size_t position, size_t end, bool at_end, bool strict) {
  char first = data[position];
  if (first == '"') return scan_string(data, position, end, at_end);
  if (!begins_document(first)) {
    // Bytes that cannot begin a value break it at once, so that a long run
    // of them (zeros out of a damaged file) is passed over, not gathered.
    if (first != '-' && first != 't' && first != 'f' && first != 'n' &&
        (first < '0' || first > '9'))
      return {kScanBroken, position, "a value cannot begin here"};
    size_t i = position;
    while (i < end && !ends_scalar(data[i])) ++i;
    if (i == position) return {kScanBroken, i, "a value cannot begin here"};
    if (i == end && !at_end) return {kScanUnfinished, end};
    return {kScanClosed, i};
  }
  const uint8_t* classes = kByteClasses.outside;
  size_t depth = 0;
  for (size_t i = position; i < end; ++i) {
    switch (classes[static_cast<unsigned char>(data[i])]) {
      case kOpen:
        ++depth;
        break;
      case kClose:
        if (--depth == 0) return {kScanClosed, i + 1};
        break;
      case kQuote: {
        Scan string = scan_string(data, i, end, at_end);
        if (string.status != kScanClosed) return string;
        i = string.end - 1;
        break;
      }
      case kNewline:
        if (strict && i + 1 < end && begins_document(data[i + 1])) return {kScanBroken, i + 1};
        break;
      default:
        break;
    }
  }
  return {at_end ? kScanBroken : kScanUnfinished, end};
}

// A document that begins with "{": either one report, whose end is found, or
// {"data": [...]}, whose list is found (its elements are read one at a time).
Scan scan_object(const char* data, size_t position, size_t end, bool at_end, bool strict) {
  using namespace std::string_view_literals;
  size_t i = position + 1;
  bool first = true;
  for (;;) {
    i = skip_blanks(data, i, end);
    if (i >= end) break;
    if (first && data[i] == '}') return {kScanClosed, i + 1};
    if (data[i] != '"') return {kScanBroken, i, "a key must be a string"};
    Scan key = scan_string(data, i, end, at_end);
    if (key.status != kScanClosed) return key;
    bool is_data = std::string_view(data + i + 1, key.end - i - 2) == "data"sv;
    i = skip_blanks(data, key.end, end);
    if (i >= end) break;
    if (data[i] != ':') return {kScanBroken, i, "a key without its colon"};
    i = skip_blanks(data, i + 1, end);
    if (i >= end) break;
    if (strict && data[i - 1] == '\n' && begins_document(data[i])) return {kScanBroken, i};
    if (is_data && data[i] == '[') return {kScanList, i};
    Scan value = scan_value(data, i, end, at_end, strict);
    if (value.status != kScanClosed) return value;
    i = skip_blanks(data, value.end, end);
    if (i >= end) break;
    if (data[i] == '}') return {kScanClosed, i + 1};
    if (data[i] != ',') return {kScanBroken, i, "an object without its comma or end"};
    ++i;
    first = false;
  }
  return {at_end ? kScanBroken : kScanUnfinished, end};
}

// --- Reading one piece ---

// Parses data[start, end), a whole document or list element.
error_code read_piece(JsonReader* r, size_t start, size_t end, bool element) {
  size_t length = end - start;
  r->piece.assign(r->data + start, length);
  r->piece.append(kJsonPadding, ' ');
  r->piece_start = start;
  od::document document;
  RETURN_IF_ERROR(r->parser.iterate(r->piece.data(), length, r->piece.size()).get(document));
  od::document_reference reference(document);
  r->in_piece = true;
  r->piece_broken = false;
  error_code error =
      element ? read_element(r, reference, start) : read_document(r, reference, start);
  r->in_piece = false;
  if (error == SUCCESS && r->piece_broken) return simdjson::TAPE_ERROR;
  return error;
}

enum PieceResult { kPieceRead, kPieceWait, kPieceFatal };

// A broken piece: reported once, at its first line, and reading goes on at
// the next line that begins with "{" or "[".
void broken(JsonReader* r, size_t start, const std::string& detail, size_t* position) {
  skip(r, kSkipBadJson, start, detail);
  *position = next_document_line(r->data, start, r->length);
  r->seeking = true;
  r->recovering = true;
  r->credit = 0;
  if (r->level == kInArray || r->level == kInData) {
    r->loose_list = true;
    r->expect_value = true;
  } else {
    r->level = kTopLevel;
  }
}

// What to do about a piece that does not end within the region.
PieceResult unfinished(JsonReader* r, size_t start, const Scan& scan, bool at_end,
                       size_t* position) {
  if (at_end || scan.status == kScanBroken) {
    broken(r, start, std::string("bad JSON (") + scan.why + ")", position);
    return kPieceRead;
  }
  if (r->length - start < r->sizes.max_document) {
    *position = start;
    return kPieceWait;
  }
  // Larger than a report may be: broken when a later line of it begins a
  // document, else too large.
  if (next_document_line(r->data, start, r->length) < r->length) {
    broken(r, start, "bad JSON (unfinished document)", position);
    return kPieceRead;
  }
  r->failure =
      "line " + std::to_string(line_at(r, start)) + ": " + report_too_large(r->sizes.max_document);
  *position = start;
  return kPieceFatal;
}

// Parses a whole piece; a broken one is skipped.
PieceResult parse_piece(JsonReader* r, size_t start, size_t end, bool element, size_t* position) {
  error_code error = read_piece(r, start, end, element);
  if (is_fatal(error)) {
    r->failure = std::string("out of memory: ") + simdjson::error_message(error);
    *position = start;
    return kPieceFatal;
  }
  if (error != SUCCESS) {
    broken(r, start, error_detail(error), position);
    return kPieceRead;
  }
  r->recovering = false;
  r->credit += end - start;
  *position = end;
  return kPieceRead;
}

void end_list(JsonReader* r) {
  r->level = r->level == kInData ? kDataTail : kTopLevel;
  r->loose_list = false;
}

// Reads the piece at data[position]: a document, an element of a list or what
// stands between them. *position moves past what is read.
PieceResult read_next_piece(JsonReader* r, bool at_end, size_t* position) {
  const char* data = r->data;
  size_t end = r->length;
  size_t start = *position;
  char c = data[start];
  bool strict = r->recovering;
  switch (r->level) {
    case kTopLevel: {
      if (!begins_line(r, start)) {
        broken(r, start, "bad JSON (a document that does not begin its line)", position);
        return kPieceRead;
      }
      if (c == '[') {
        r->level = kInArray;
        r->expect_value = true;
        r->list_start = true;
        r->loose_list = false;
        *position = start + 1;
        return kPieceRead;
      }
      Scan scan = c == '{' ? scan_object(data, start, end, at_end, strict)
                           : scan_value(data, start, end, at_end, strict);
      if (scan.status == kScanList) {
        r->level = kInData;
        r->expect_value = true;
        r->list_start = true;
        r->loose_list = false;
        *position = scan.end + 1;
        return kPieceRead;
      }
      if (scan.status != kScanClosed) return unfinished(r, start, scan, at_end, position);
      return parse_piece(r, start, scan.end, false, position);
    }
    case kInArray:
    case kInData: {
      if (!r->expect_value || (r->list_start && c == ']')) {
        if (c == ']') {
          end_list(r);
          *position = start + 1;
          return kPieceRead;
        }
        if (c == ',' && !r->list_start) {
          r->expect_value = true;
          *position = start + 1;
          return kPieceRead;
        }
        if (r->loose_list && begins_document(c) && begins_line(r, start)) {
          // After a broken element, the list may have ended without its "]".
          r->level = kTopLevel;
          r->loose_list = false;
          return kPieceRead;
        }
        broken(r, start, "bad JSON (a list without its comma or end)", position);
        return kPieceRead;
      }
      Scan scan = scan_value(data, start, end, at_end, strict);
      if (scan.status != kScanClosed) return unfinished(r, start, scan, at_end, position);
      r->expect_value = false;
      r->list_start = false;
      return parse_piece(r, start, scan.end, true, position);
    }
    case kDataTail: {
      if (c == '}') {
        r->level = kTopLevel;
        *position = start + 1;
        return kPieceRead;
      }
      if (c != ',') {
        broken(r, start, "bad JSON (an object without its comma or end)", position);
        return kPieceRead;
      }
      // One more member after the list: its key and value are checked only
      // for their shape.
      size_t i = skip_blanks(data, start + 1, end);
      Scan scan{kScanUnfinished, end};
      if (i < end)
        scan = data[i] == '"' ? scan_string(data, i, end, at_end)
                              : Scan{kScanBroken, i, "a key must be a string"};
      if (scan.status == kScanClosed) {
        i = skip_blanks(data, scan.end, end);
        if (i >= end)
          scan = {kScanUnfinished, end};
        else if (data[i] != ':')
          scan = {kScanBroken, i, "a key without its colon"};
        else if ((i = skip_blanks(data, i + 1, end)) >= end)
          scan = {kScanUnfinished, end};
        else
          scan = scan_value(data, i, end, at_end, strict);
      }
      if (scan.status == kScanUnfinished && at_end) scan.status = kScanBroken;
      if (scan.status != kScanClosed) return unfinished(r, start, scan, at_end, position);
      *position = scan.end;
      return kPieceRead;
    }
  }
  return kPieceRead;
}

}  // namespace

JsonReader* new_json_reader(EngineRegistry* registry) {
  JsonReader* reader = new JsonReader;
  reader->registry = registry;
  return reader;
}

void free_json_reader(JsonReader* reader) {
  delete reader;
}

std::string report_too_large(size_t max_document) {
  std::string size = max_document % (1 << 20) == 0 ? std::to_string(max_document >> 20) + " MB"
                     : max_document % 1024 == 0    ? std::to_string(max_document >> 10) + " KB"
                                                   : std::to_string(max_document) + " bytes";
  return "a report larger than " + size + ", the most one report may take";
}

JsonReaderSizes json_reader_sizes(const JsonReader* reader) {
  return reader->sizes;
}

void set_json_reader_sizes(JsonReader* reader, const JsonReaderSizes& sizes) {
  reader->sizes = sizes;
}

size_t read_json_region(JsonReader* r, const char* data, size_t length, bool at_end,
                        uint64_t first_line, const ReportHandler& handler, std::string* error) {
  r->data = data;
  r->length = length;
  r->first_line = first_line;
  r->counted_offset = 0;
  r->counted_line = first_line;
  r->handler = &handler;
  r->failure.clear();

  size_t position = 0;
  bool fast = true;
  size_t whole_lines = SIZE_MAX;  // where the region's last whole line ends, once known
  for (;;) {
    if (r->seeking) {
      bool line_start = position == 0 ? r->region_at_line_start : data[position - 1] == '\n';
      if (!(line_start && position < length && begins_document(data[position])))
        position = next_document_line(data, position, length);
      if (position >= length) break;
      r->seeking = false;
    }
    position = skip_blanks(data, position, length);
    if (position >= length) break;
    if (fast && r->level == kTopLevel && !r->recovering && r->credit >= r->sizes.min_batch) {
      fast = false;
      if (whole_lines == SIZE_MAX) {
        // Whole lines only: a value that the region cuts could look finished.
        whole_lines = length;
        if (!at_end) {
          while (whole_lines > 0 && data[whole_lines - 1] != '\n') --whole_lines;
        }
      }
      size_t stop = whole_lines;
      if (stop > position) {
        size_t batch = r->credit < r->sizes.batch ? r->credit : r->sizes.batch;
        StreamOutcome outcome = run_stream(r, position, stop, batch);
        if (is_fatal(outcome.error)) {
          r->failure = std::string("out of memory: ") + simdjson::error_message(outcome.error);
          break;
        }
        if (outcome.status == kStreamClean) {
          // A stream can end clean without handing on a document that comes
          // after its last one (one longer than the batch): what follows the
          // last document read is read piece by piece.
          size_t read_to = position;
          if (outcome.last != SIZE_MAX) {
            Scan last = scan_value(data, position + outcome.last, stop, true, false);
            read_to = last.status == kScanClosed ? last.end : position + outcome.done;
          }
          read_to = skip_blanks(data, read_to, stop);
          if (read_to - position < outcome.done) outcome.done = read_to - position;
        }
        r->credit += outcome.done;
        position += outcome.done;
        // The next stream waits until as many bytes are read piece by piece.
        if (outcome.status == kStreamStopped) r->credit = 0;
        continue;
      }
    }
    size_t before = position;
    PieceResult result = read_next_piece(r, at_end, &position);
    if (result != kPieceRead) break;
    if (position > before) fast = true;
  }
  if (!r->failure.empty()) {
    *error = r->failure;
    return position;
  }
  if (position > length) position = length;
  if (at_end && position == length && r->level != kTopLevel) {
    // The input ends inside an array or list.
    if (!r->loose_list) skip(r, kSkipBadJson, length, "bad JSON (unfinished document)");
    r->level = kTopLevel;
    r->loose_list = false;
  }
  // Whether the next region begins a line.
  size_t p = position;
  while (p > 0 && data[p - 1] != '\n' && is_json_blank(data[p - 1])) --p;
  if (p > 0) r->region_starts_line = data[p - 1] == '\n';
  if (position > 0) r->region_at_line_start = data[position - 1] == '\n';
  return position;
}
