#include "import_model.h"

#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/format.h"

namespace import_model {

void fail(const char* what, const char* file, int line) {
  fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  abort();
}

namespace {

std::string engine_text(Delivered* delivered, int engine) {
  return fold_lower(delivered->registry.engines[engine].name);
}

void on_report(void* context, const Report& report) {
  Delivered* delivered = static_cast<Delivered*>(context);
  std::string item = report.hash_text;
  for (const ReportLabel& label : report.labels) {
    IMPORT_CHECK(label.engine >= 0 &&
                 static_cast<size_t>(label.engine) < delivered->registry.engines.size());
    item += "|" + engine_text(delivered, label.engine) + "=";
    if (label.length == kLabelTooLong) {
      item += "<too long>";
    } else {
      IMPORT_CHECK(label.offset + label.length <= report.text_length);
      IMPORT_CHECK(report.text_length <= report.text.size());
      item += report.text.substr(label.offset, label.length);
    }
  }
  delivered->items.push_back(item);
}

void on_skip(void* context, SkipReason reason, uint64_t line, const std::string&) {
  Delivered* delivered = static_cast<Delivered*>(context);
  delivered->items.push_back(reason == kSkipBadJson ? "skip:bad" : "skip:unknown");
  if (reason == kSkipBadJson) ++delivered->bad;
  delivered->skip_lines.push_back(line);
}

// --- The model ---

struct Slot {
  bool used = false;
  bool renamed = false;
  size_t index = 0;
};

struct ModelReport {
  int hash_kind = 0;
  std::string hash;
  std::vector<std::pair<int, std::string>> labels;
  std::vector<Slot> slots;
  bool has_source = false;
};

void model_label(ModelReport* report, EngineRef engine, std::string_view label) {
  if (engine.id < 0) return;
  if (report->slots.size() <= static_cast<size_t>(engine.id)) report->slots.resize(engine.id + 1);
  Slot& slot = report->slots[engine.id];
  if (slot.used && (!slot.renamed || engine.renamed)) return;
  std::string cleaned = clean_value(std::string(label));
  if (cleaned.empty()) return;
  if (cleaned.size() > kMaxValue) cleaned = "<too long>";
  if (slot.used) {
    report->labels[slot.index].second = cleaned;
  } else {
    slot.used = true;
    slot.index = report->labels.size();
    report->labels.push_back({engine.id, cleaned});
  }
  slot.renamed = engine.renamed;
}

void model_hash(ModelReport* report, int kind, std::string_view text) {
  static const size_t kDigits[] = {0, 32, 40, 64};
  if (kind <= report->hash_kind || text.size() != kDigits[kind]) return;
  std::string lower;
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !letter) return;
    lower += static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
  }
  report->hash_kind = kind;
  report->hash = lower;
}

void model_object(simdjson::dom::object object, int depth, ModelReport* report,
                  EngineRegistry* registry) {
  for (auto field : object) {
    std::string_view key = field.key;
    simdjson::dom::element value = field.value;
    if (key == "av_labels" && value.is_array()) {
      simdjson::dom::array items = value.get_array().value_unsafe();
      for (simdjson::dom::element item : items) {
        if (!item.is_array()) continue;
        EngineRef engine{-1, false};
        int index = 0;
        simdjson::dom::array parts = item.get_array().value_unsafe();
        for (simdjson::dom::element part : parts) {
          if (index < 2 && part.is_string()) {
            std::string_view text = part.get_string().value_unsafe();
            if (index == 0) engine = engine_lookup(registry, text.data(), text.size());
            if (index == 1) model_label(report, engine, text);
          }
          ++index;
        }
      }
      report->has_source = true;
    } else if ((key == "scans" || key == "last_analysis_results" || key == "scan_details") &&
               value.is_object()) {
      std::string_view result_key = key == "scan_details" ? "threat_found" : "result";
      simdjson::dom::object engines = value.get_object().value_unsafe();
      for (auto engine_field : engines) {
        std::string_view name = engine_field.key;
        EngineRef engine = engine_lookup(registry, name.data(), name.size());
        if (!engine_field.value.is_object()) continue;
        simdjson::dom::object details = engine_field.value.get_object().value_unsafe();
        for (auto detail : details) {
          if (detail.key == result_key && detail.value.is_string())
            model_label(report, engine, detail.value.get_string().value_unsafe());
        }
      }
      report->has_source = true;
    } else if ((key == "sha256" || key == "id" || key == "sha1" || key == "md5") &&
               value.is_string()) {
      model_hash(report,
                 key == "md5"    ? 1
                 : key == "sha1" ? 2
                                 : 3,
                 value.get_string().value_unsafe());
    } else if ((key == "attributes" || key == "file_info" || key == "scan_results" ||
                key == "data") &&
               depth < 3 && value.is_object()) {
      model_object(value.get_object().value_unsafe(), depth + 1, report, registry);
    }
  }
}

void model_report(simdjson::dom::object object, int depth, EngineRegistry* registry,
                  std::vector<std::string>* items) {
  ModelReport report;
  model_object(object, depth, &report, registry);
  if (!report.has_source) {
    items->push_back("skip:unknown");
    return;
  }
  std::string item = report.hash;
  for (const auto& label : report.labels)
    item += "|" + fold_lower(registry->engines[label.first].name) + "=" + label.second;
  items->push_back(item);
}

void model_element(simdjson::dom::element element, EngineRegistry* registry,
                   std::vector<std::string>* items) {
  if (element.is_object())
    model_report(element.get_object().value_unsafe(), 1, registry, items);
  else
    items->push_back("skip:unknown");
}

// Whether a key of the (valid) text holds a backslash.
bool has_escaped_key(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    size_t start = i++;
    bool escaped = false;
    while (i < text.size() && text[i] != '"') {
      if (text[i] == '\\') {
        escaped = true;
        ++i;
      }
      ++i;
    }
    ++i;
    size_t after = i;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t' ||
                                   text[after] == '\r' || text[after] == '\n'))
      ++after;
    if (escaped && after < text.size() && text[after] == ':') return true;
    (void)start;
  }
  return false;
}

}  // namespace

ReportHandler handler_for(Delivered* delivered) {
  return ReportHandler{delivered, on_report, on_skip};
}

bool expect(const std::string& text, bool list_element, EngineRegistry* registry,
            std::vector<std::string>* items) {
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) return false;
  if (has_escaped_key(text)) return false;
  if (list_element) {
    model_element(root, registry, items);
    return true;
  }
  if (root.is_array()) {
    simdjson::dom::array elements = root.get_array().value_unsafe();
    for (simdjson::dom::element element : elements) model_element(element, registry, items);
    return true;
  }
  if (root.is_object()) {
    simdjson::dom::object object = root.get_object().value_unsafe();
    // {"data": [...]}: the first such list holds the reports.
    for (auto field : object) {
      if (field.key == "data" && field.value.is_array()) {
        simdjson::dom::array elements = field.value.get_array().value_unsafe();
        for (simdjson::dom::element element : elements) model_element(element, registry, items);
        return true;
      }
    }
    model_report(object, 0, registry, items);
    return true;
  }
  items->push_back("skip:unknown");
  return true;
}

namespace {

// Lays text out again outside its strings: a line break after every "{",
// "[" and ",", and before every "}" and "]", indented or not.
std::string lay_out(const std::string& text, Layout layout) {
  if (layout == kOnePerLine || layout == kOneLine) return text;
  std::string eol = layout == kCrLf ? "\r\n" : "\n";
  bool indent = layout != kBare;
  std::string out;
  int depth = 0;
  bool in_string = false;
  auto new_line = [&] {
    out += eol;
    if (indent && depth > 0) out += std::string(2 * (depth < 40 ? depth : 40), ' ');
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) out += text[++i];
      if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '}' || c == ']') {
      --depth;
      new_line();
    }
    out += c;
    if (c == '{' || c == '[') {
      ++depth;
      new_line();
    }
    if (c == ',') new_line();
  }
  return out;
}

}  // namespace

std::string write_input(const std::vector<std::string>& texts, Shape shape, Layout layout) {
  std::string eol = layout == kCrLf ? "\r\n" : "\n";
  std::string out;
  if (shape == kLines) {
    for (const std::string& text : texts) out += lay_out(text, layout) + eol;
    return out;
  }
  bool one_line = layout == kOneLine;
  out = shape == kArray ? "[" : "{\"data\": [";
  if (!one_line) out += eol;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += one_line ? ", " : "," + eol;
    out += lay_out(texts[i], layout);
  }
  if (!one_line) out += eol;
  out += shape == kArray ? "]" : "], \"links\": {\"next\": null}}";
  return out + eol;
}

void read_whole(const std::string& text, const JsonReaderSizes& sizes, Delivered* delivered,
                std::string* error) {
  std::string padded = text + std::string(kJsonPadding, ' ');
  JsonReader* reader = new_json_reader(&delivered->registry);
  set_json_reader_sizes(reader, sizes);
  ReportHandler handler = handler_for(delivered);
  size_t done = read_json_region(reader, padded.data(), text.size(), true, 1, handler, error);
  IMPORT_CHECK(!error->empty() || done == text.size());
  free_json_reader(reader);
}

}  // namespace import_model
