#include "import/reports.h"

#include <simdjson.h>

#include <algorithm>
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
  // Reports handed on from the document being read.
  size_t committed = 0;
  // A trial read: reports and skips are found but not handed on.
  bool dry = false;
};

namespace {

// Documents no larger than this are read in batches of this size.
const size_t kBatchSize = 1 << 20;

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
  if (r->dry) return;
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
    skip(r, kSkipUnknownFormat, offset,
         "no av_labels, scans, last_analysis_results or scan_details");
    return;
  }
  if (!r->dry) r->handler->on_report(r->handler->context, r->report);
  ++r->committed;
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
error_code check_scalar(od::value& value, bool* is_scalar);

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
  if (location < r->data || location > r->data + r->length) return fallback;
  return static_cast<size_t>(location - r->data);
}

// One report object, or one element of a list that should have been one.
error_code read_one(JsonReader* r, od::value& value, size_t offset) {
  od::json_type type;
  RETURN_IF_ERROR(get_type(value, &type));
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
  RETURN_IF_ERROR(check_scalar(value, &is_scalar));
  skip(r, kSkipUnknownFormat, offset, "not a JSON object");
  return SUCCESS;
}

error_code read_report_list(JsonReader* r, od::array items) {
  for (auto item : items) {
    od::value value;
    RETURN_IF_ERROR(item.get(value));
    size_t offset = offset_of(r, value, r->counted_offset);
    RETURN_IF_ERROR(read_one(r, value, offset));
  }
  return SUCCESS;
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

error_code check_scalar(od::value& value, bool* is_scalar) {
  od::json_type type;
  RETURN_IF_ERROR(get_type(value, &type));
  return check_scalar_of(value, type, is_scalar);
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

enum StreamStatus { kStreamClean, kStreamTooBig, kStreamFailed };

struct StreamOutcome {
  StreamStatus status;
  size_t done;       // from start: the documents before this point are read
  size_t truncated;  // kStreamClean: bytes at the end that hold no finished document
  error_code error;  // kStreamFailed
  bool partial;      // kStreamFailed: the failed document handed on some reports
  size_t documents;
};

// How a stream treats the documents it finds.
enum StreamMode {
  kWholeLines,    // each document must begin its line: on a broken line
                  // simdjson can make documents of pieces of it, which this
                  // finds out
  kAnyDocuments,  // documents may share a line
  kFirstOnly,     // the first document only
};

// Reads the documents in [start, end) with one document stream.
StreamOutcome run_stream(JsonReader* r, size_t start, size_t end, size_t batch, StreamMode mode) {
  StreamOutcome outcome{kStreamClean, 0, 0, SUCCESS, false, 0};
  od::document_stream stream;
  error_code error = r->parser.iterate_many(r->data + start, end - start, batch).get(stream);
  if (error != SUCCESS) {
    outcome.status = error == simdjson::CAPACITY ? kStreamTooBig : kStreamFailed;
    outcome.error = error;
    return outcome;
  }
  for (auto it = stream.begin(); it != stream.end(); ++it) {
    size_t at = it.current_index();
    od::document_reference document;
    error = it.error();
    if (error == SUCCESS && mode == kWholeLines) {
      // Only blanks may stand before the document on its line.
      size_t before = start + at;
      while (before > start && r->data[before - 1] != '\n' && is_json_blank(r->data[before - 1]))
        --before;
      if (before > start && r->data[before - 1] != '\n') error = simdjson::TAPE_ERROR;
    }
    if (error == SUCCESS) error = (*it).get(document);
    r->committed = 0;
    if (error == SUCCESS) error = read_document(r, document, start + at);
    if (error != SUCCESS) {
      outcome.status = error == simdjson::CAPACITY ? kStreamTooBig : kStreamFailed;
      outcome.done = at;
      outcome.error = error;
      outcome.partial = r->committed > 0;
      return outcome;
    }
    ++outcome.documents;
    if (mode == kFirstOnly) {
      outcome.done = at + it.source().size();
      return outcome;
    }
  }
  outcome.truncated = stream.truncated_bytes();
  outcome.done = end - start - outcome.truncated;
  return outcome;
}

// The same, but nothing is handed on unless the whole stream reads cleanly.
StreamOutcome run_checked(JsonReader* r, size_t start, size_t end, size_t batch, StreamMode mode) {
  r->dry = true;
  StreamOutcome trial = run_stream(r, start, end, batch, mode);
  r->dry = false;
  bool clean = trial.status == kStreamClean &&
               (mode == kFirstOnly ? trial.documents == 1 : trial.truncated == 0);
  return clean ? run_stream(r, start, end, batch, mode) : trial;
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

// The next line after position that begins with "{" or "[".
size_t next_document_line(const char* data, size_t position, size_t end) {
  for (;;) {
    position = line_end(data, position, end);
    if (position >= end) return end;
    ++position;
    if (position < end && begins_document(data[position])) return position;
  }
}

std::string error_detail(error_code error) {
  return std::string("bad JSON (") + simdjson::error_message(error) + ")";
}

// Reads [position, end) a line at a time, after a document stream failed in
// it: each line is its own stream, read first on trial, so one bad document
// costs one line and hands on nothing of it.
size_t read_lines(JsonReader* r, size_t position, size_t end, bool at_end) {
  for (;;) {
    position = skip_blanks(r->data, position, end);
    if (position >= end) return end;
    size_t stop = line_end(r->data, position, end);
    size_t batch = stop - position + 1 > kBatchSize ? stop - position + 1 : kBatchSize;
    StreamOutcome line = run_checked(r, position, stop, batch, kAnyDocuments);
    if (line.status == kStreamClean && line.truncated == 0) {
      position = stop;
      continue;
    }
    size_t bad = position + line.done;
    if (line.status == kStreamClean) {
      // The line ends inside a document. The lines after it carry it on when
      // they do not begin a document of their own.
      size_t next = stop + 1;
      if (next < end && !begins_document(r->data[next])) {
        StreamOutcome whole = run_checked(r, bad, end, kBatchSize, kFirstOnly);
        if (whole.status == kStreamTooBig)
          whole = run_checked(r, bad, end, end - bad + 1, kFirstOnly);
        if (whole.status == kStreamClean && whole.documents == 1) {
          position = bad + whole.done;
          continue;
        }
        if (whole.status == kStreamClean && whole.documents == 0 && !at_end) return bad;
      } else if (next >= end && !at_end) {
        return bad;
      }
      skip(r, kSkipBadJson, bad, "bad JSON (unfinished document)");
    } else {
      skip(r, kSkipBadJson, bad, error_detail(line.error));
    }
    position = next_document_line(r->data, bad, end);
  }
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

size_t read_json_region(JsonReader* r, const char* data, size_t length, bool at_end,
                        uint64_t first_line, const ReportHandler& handler) {
  r->data = data;
  r->length = length;
  r->first_line = first_line;
  r->counted_offset = 0;
  r->counted_line = first_line;
  r->handler = &handler;

  size_t position = 0;
  size_t batch = kBatchSize;
  for (;;) {
    position = skip_blanks(data, position, length);
    if (position >= length) return length;
    StreamOutcome outcome = run_stream(r, position, length, batch, kWholeLines);
    if (outcome.status == kStreamTooBig && !outcome.partial && batch < length - position + 1) {
      position += outcome.done;
      batch = length - position + 1;
      continue;
    }
    if (outcome.status == kStreamClean) {
      size_t tail = length - outcome.truncated;
      if (outcome.truncated == 0) return length;
      // An unfinished document waits for more input, unless a later line of it
      // begins a document: then it is a broken one, and read a line at a time.
      bool broken = at_end;
      for (size_t p = line_end(data, tail, length); !broken && p + 1 < length;
           p = line_end(data, p + 1, length))
        broken = begins_document(data[p + 1]);
      return broken ? read_lines(r, tail, length, at_end) : tail;
    }
    position += outcome.done;
    if (outcome.partial) {
      // Some reports of this document are handed on; the rest of it is lost.
      skip(r, kSkipBadJson, position, error_detail(outcome.error));
      position = next_document_line(data, position, length);
    }
    return read_lines(r, position, length, at_end);
  }
}
