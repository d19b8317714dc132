#include "check/check.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "config/format.h"
#include "platform/platform.h"
#include "search/dataline.h"

namespace {

void add(std::vector<Flaw>* flaws, FlawKind kind, const std::string& file, uint64_t line,
         const std::string& text) {
  flaws->push_back({kind, file, line, text});
}

std::string plural(size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The bytes of a line without its line end: a line feed, then a carriage
// return before it.
std::string without_line_end(const char* start, const char* stop) {
  if (stop > start && stop[-1] == '\n') --stop;
  if (stop > start && stop[-1] == '\r') --stop;
  return std::string(start, static_cast<size_t>(stop - start));
}

// The values a bar-separated line holds as written, every byte kept: the
// first character stands before the first value, each bar closes a value,
// and text after the last bar is one more value.
std::vector<std::string> fields_as_written(const std::string& line) {
  std::vector<std::string> fields;
  if (line.size() <= 1) return fields;
  std::string field;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      fields.push_back(field);
      field.clear();
    } else {
      field += line[i];
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

std::vector<std::string> values_of(Record record, size_t columns) {
  std::vector<std::string> values;
  for (size_t i = 0; i < columns; ++i) values.push_back(record[i]);
  return values;
}

// The first control character of a value, described; empty when it has none.
std::string control_in(const std::string& value) {
  for (size_t i = 0; i < value.size(); ++i) {
    uint32_t code;
    size_t width = control_at(value.data(), value.size(), i, &code);
    if (width == 0) continue;
    char text[48];
    if (width == 1)
      snprintf(text, sizeof text, "the control byte 0x%02" PRIx32, code);
    else
      snprintf(text, sizeof text, "the control character U+%04" PRIX32, code);
    return text;
  }
  return "";
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

std::string as_text_mode(const char* bytes, size_t size) {
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size && bytes[i] != '\x1a'; ++i)
    if (!(bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

ConfigFacts find_config_flaws(const char* bytes, size_t size, const std::string& file,
                              std::vector<Flaw>* flaws) {
  ConfigFacts facts{false, {}};
  const char* p = bytes;
  const char* end = bytes + size;
  ConfigLine line;

  const char* start = p;
  char version[kVersionTextMax + 1];
  if (!read_config_line(&p, end, &line) || !parse_version_line(line.text, version)) {
    add(flaws, kFlaw, file, 1,
        std::string("no line beginning ") + quoted(kVersionPrefix) +
            ": the search program refuses the set");
    return facts;
  }
  std::string written_version = without_line_end(start, p).substr(kVersionPrefixLength);
  if (written_version.size() > static_cast<size_t>(kVersionTextMax) &&
      written_version.find('\0') >= static_cast<size_t>(kVersionTextMax)) {
    add(flaws, kFlaw, file, 1,
        std::string("the version text ") + version_text_flaw(written_version));
  } else if (written_version != version) {
    add(flaws, kFlaw, file, 1,
        "the version text holds a NUL byte; the search program keeps only the " +
            plural(strlen(version), "character") + " before it");
  }
  if (const char* problem = version_text_flaw(version))
    add(flaws, kFlaw, file, 1, std::string("the version text ") + problem);

  start = p;
  if (!read_config_line(&p, end, &line)) {
    add(flaws, kFlaw, file, 0, "no product line: the search program refuses the set");
    return facts;
  }
  const std::string written_line = without_line_end(start, p);
  const std::vector<std::string> written = fields_as_written(written_line);
  const int columns = columns_of_product_line(line.text, false);
  Record record = split_record(line.text, columns, true, false);
  if (record) facts.titles = values_of(record, static_cast<size_t>(columns));
  free_record(record);
  const std::vector<std::string>& titles = facts.titles;

  // Differences of the whole line first: they explain those of its titles.
  bool explained = true;
  size_t nul = written_line.find('\0');
  size_t cr = written_line.find('\r');
  // A line over the limit loses the products whose closing bar lies past it;
  // when only its line end goes past the limit, it loses nothing.
  size_t lost = written.size() > titles.size() ? written.size() - titles.size() : 0;
  if (line.raw_length > static_cast<uint64_t>(kConfigLineMax) && lost > 0) {
    add(flaws, kFlaw, file, 2,
        "the product line has " + std::to_string(line.raw_length) +
            " characters with its line end; the search program reads " +
            std::to_string(kConfigLineMax) + ", which loses " + plural(lost, "product"));
  } else if (nul != std::string::npos) {
    add(flaws, kFlaw, file, 2,
        "the product line holds a NUL byte at character " + std::to_string(nul + 1) +
            "; the search program reads the line only up to it: " +
            plural(titles.size(), "product"));
  } else if (cr != std::string::npos) {
    add(flaws, kFlaw, file, 2,
        "the product line holds a carriage return at character " + std::to_string(cr + 1) +
            "; the search program reads the titles after it as empty");
  } else if (!written_line.empty() && written_line[0] != '|') {
    add(flaws, kFlaw, file, 2, "the product line does not begin with a bar");
  } else if (written.size() != titles.size()) {
    add(flaws, kFlaw, file, 2,
        "the product line holds " + plural(written.size(), "product") +
            " as written; the search program reads " + std::to_string(titles.size()));
  } else {
    explained = false;
  }
  if (titles.empty()) {
    add(flaws, kFlaw, file, 2, "the product line names no product");
    return facts;
  }
  facts.usable = true;

  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string& title = titles[i];
    const std::string product = "product " + std::to_string(i + 1) + " (" + title + "): ";
    if (i < written.size() && written[i] != title) {
      if (written[i].size() > static_cast<size_t>(kColumnValueMax) &&
          written[i].compare(0, kColumnValueMax, title) == 0)
        add(flaws, kFlaw, file, 2,
            product + "longer than " + std::to_string(kColumnValueMax) +
                " characters; the search program cuts it");
      else if (!explained)
        add(flaws, kFlaw, file, 2, product + "the search program reads the title as written");
    }
    std::string control = control_in(title);
    if (!control.empty()) add(flaws, kFlaw, file, 2, product + "holds " + control);
    TitleCheck check = check_title(titles, i);
    if (check.reach != kReachByName)
      add(flaws, kFlaw, file, 2, product + describe_title(title, check));
  }
  return facts;
}

void find_data_flaws(const char* bytes, size_t size, const std::vector<std::string>& titles,
                     bool file_column, const std::string& file, std::vector<Flaw>* flaws) {
  const size_t expected = titles.size() + (file_column ? 1 : 0);
  auto column_name = [&](size_t column) {
    std::string name = "column " + std::to_string(column + 1);
    if (file_column) {
      if (column == 0) return name + " (" + kFileColumnTitle + ")";
      --column;
    }
    return column < titles.size() ? name + " (" + titles[column] + ")" : name;
  };
  if (size == 0) {
    add(flaws, kFlaw, file, 0, "empty: the search program cannot map it");
    return;
  }
  const char* end = bytes + size;
  uint64_t number = 0;
  std::string kept;
  for (const char* p = bytes; p < end;) {
    DataLine line = take_data_line(p, end);
    p = line.next;
    ++number;
    if (line.length == 0) continue;
    const std::string written_line(line.text, line.length);
    const std::vector<std::string> written = fields_as_written(written_line);
    // What the reader delivers: the line cut at its limit, read up to a NUL,
    // split to the run's shape.
    kept.assign(line.text, line.length < kMaxDataLine ? line.length : kMaxDataLine);
    Record record = split_record(kept.c_str(), static_cast<int>(expected), false, false);
    if (!record) {
      add(flaws, kFailure, file, number, "out of memory");
      return;
    }
    const std::vector<std::string> values = values_of(record, expected);
    free_record(record);

    bool explained = false;
    if (line.length > kMaxDataLine) {
      add(flaws, kFlaw, file, number,
          std::to_string(line.length) + " characters; the search program reads " +
              std::to_string(kDataLineMax));
      explained = true;
    }
    if (written_line[0] != '|')
      add(flaws, kFlaw, file, number,
          "does not begin with a bar; the search program drops its first character");
    size_t nul = kept.find('\0');
    if (nul != std::string::npos) {
      add(flaws, kFlaw, file, number,
          "holds a NUL byte at character " + std::to_string(nul + 1) +
              "; the search program reads the line only up to it");
      explained = true;
    }
    for (size_t i = 0; i < expected && i < written.size(); ++i) {
      if (values[i] != written[i]) {
        if (written[i].size() > static_cast<size_t>(kColumnValueMax) &&
            written[i].compare(0, kColumnValueMax, values[i]) == 0)
          add(flaws, kFlaw, file, number,
              column_name(i) + " holds " + std::to_string(written[i].size()) +
                  " characters; the search program keeps " + std::to_string(kColumnValueMax));
        else if (!explained)
          add(flaws, kFlaw, file, number,
              column_name(i) + ": the search program reads " + quoted(values[i]));
      }
      std::string control = control_in(values[i]);
      if (!control.empty()) add(flaws, kFlaw, file, number, column_name(i) + " holds " + control);
    }
    if (written.size() != expected)
      add(flaws, kFlaw, file, number,
          std::to_string(written.size()) + " columns where " +
              (file_column ? "the File column and the product line make "
                           : "the product line makes ") +
              std::to_string(expected));
  }
}

std::vector<Flaw> find_flaws(const std::string& config, const std::string* data,
                             const std::string* prv) {
  std::vector<Flaw> flaws;
  ConfigFacts facts = find_config_flaws(config.data(), config.size(), kConfigFileName, &flaws);
  if (!facts.usable) return flaws;
  if (data)
    find_data_flaws(data->data(), data->size(), facts.titles, false, kDataFileName, &flaws);
  else
    add(&flaws, kFailure, kDataFileName, 0, "missing: the search program has nothing to read");
  if (prv)
    find_data_flaws(prv->data(), prv->size(), facts.titles, true, kFileColumnDataFileName, &flaws);
  else
    add(&flaws, kNote, kFileColumnDataFileName, 0,
        "missing; file-column mode (-f) has nothing to read");
  return flaws;
}

namespace {

// A file of the set, mapped, found under any case of its name.
struct SetFile {
  std::string name;  // as found
  MappedFile mapping;
  bool mapped;
};

enum OpenResult { kOpened, kMissing, kNotChecked };

OpenResult open_set_file(const std::string& dir, const char* name, SetFile* file,
                         std::vector<Flaw>* flaws) {
  std::string joined = dir + kPathSeparator + name;
  std::vector<char> path(joined.begin(), joined.end());
  path.push_back('\0');
  file->name = name;
  file->mapped = false;
  if (!plat_find_file(path.data())) return kMissing;
  file->name = path.data() + dir.size() + 1;
  uint64_t size = 0;
  switch (plat_path_kind(path.data(), &size)) {
    case kPathMissing:
      return kMissing;
    case kPathDirectory:
    case kPathOther:
      add(flaws, kFailure, file->name, 0, "is not a regular file");
      return kNotChecked;
    case kPathUnreadable:
      add(flaws, kFailure, file->name, 0, std::string("cannot be read: ") + plat_error_text());
      return kNotChecked;
    case kPathRegularFile:
      break;
  }
  if (size >> 32) {
    add(flaws, kFlaw, file->name, 0, "4 GiB or more: the search program refuses it");
    return kNotChecked;
  }
  if (size == 0) return kOpened;  // an empty file cannot be mapped
  if (plat_map_file(path.data(), &file->mapping) != kMapOk) {
    add(flaws, kFailure, file->name, 0, std::string("cannot be read: ") + plat_error_text());
    return kNotChecked;
  }
  file->mapped = true;
  return kOpened;
}

void close_set_file(SetFile* file) {
  if (file->mapped) plat_unmap_file(&file->mapping);
  file->mapped = false;
}

const char* bytes_of(const SetFile& file) {
  return file.mapped ? file.mapping.start : "";
}

size_t size_of(const SetFile& file) {
  return file.mapped ? static_cast<size_t>(file.mapping.size) : 0;
}

}  // namespace

CheckOutcome outcome_of(const std::vector<Flaw>& flaws) {
  CheckOutcome outcome = kCheckClean;
  for (const Flaw& flaw : flaws) {
    if (flaw.kind == kFailure) return kCheckFailed;
    if (flaw.kind == kFlaw) outcome = kCheckFlawed;
  }
  return outcome;
}

CheckOutcome check_directory(const std::string& dir, std::vector<Flaw>* flaws) {
  uint64_t size = 0;
  switch (plat_path_kind(dir.c_str(), &size)) {
    case kPathDirectory:
      break;
    case kPathMissing:
      add(flaws, kFailure, "", 0, "no such directory");
      return kCheckFailed;
    case kPathUnreadable:
      add(flaws, kFailure, "", 0, std::string("cannot be read: ") + plat_error_text());
      return kCheckFailed;
    default:
      add(flaws, kFailure, "", 0, "is not a directory");
      return kCheckFailed;
  }

  // An import that died while renaming its new files into place leaves its
  // journal behind: the files may then come from two different imports.
  std::string journal = dir + kPathSeparator + kCommitJournal;
  if (plat_path_kind(journal.c_str(), &size) != kPathMissing)
    add(flaws, kFlaw, kCommitJournal, 0,
        "an import was cut short while renaming its files into place, which may come from two "
        "imports; the next nomyx-import into this directory finishes or undoes it");

  SetFile config;
  switch (open_set_file(dir, kConfigFileName, &config, flaws)) {
    case kOpened:
      break;
    case kMissing:
      add(flaws, kFailure, config.name, 0, "missing: the search program stops at once");
      return kCheckFailed;
    case kNotChecked:
      return outcome_of(*flaws);
  }
  ConfigFacts facts;
  if (kTextFilesTranslated) {
    std::string text = as_text_mode(bytes_of(config), size_of(config));
    facts = find_config_flaws(text.data(), text.size(), config.name, flaws);
  } else {
    facts = find_config_flaws(bytes_of(config), size_of(config), config.name, flaws);
  }
  close_set_file(&config);
  if (!facts.usable) return outcome_of(*flaws);

  const struct {
    const char* name;
    bool file_column;
  } data_files[] = {{kDataFileName, false}, {kFileColumnDataFileName, true}};
  for (const auto& data_file : data_files) {
    SetFile file;
    switch (open_set_file(dir, data_file.name, &file, flaws)) {
      case kOpened:
        find_data_flaws(bytes_of(file), size_of(file), facts.titles, data_file.file_column,
                        file.name, flaws);
        close_set_file(&file);
        break;
      case kMissing:
        if (data_file.file_column)
          add(flaws, kNote, file.name, 0, "missing; file-column mode (-f) has nothing to read");
        else
          add(flaws, kFailure, file.name, 0, "missing: the search program has nothing to read");
        break;
      case kNotChecked:
        break;
    }
  }
  return outcome_of(*flaws);
}
