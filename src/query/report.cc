#include "query/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <unordered_map>

#include "query/format.h"
#include "query/lines.h"
#include "query/tally.h"
#include "search/datafile.h"

namespace {

const size_t kFlushSize = size_t{1} << 20;

void flush(Report* report) {
  if (report->buffer.empty()) return;
  if (fwrite(report->buffer.data(), 1, report->buffer.size(), report->settings.out) !=
      report->buffer.size())
    report->failed = true;
  report->buffer.clear();
  if (report->settings.terminal) fflush(report->settings.out);
}

void maybe_flush(Report* report) {
  if (report->settings.terminal || report->buffer.size() >= kFlushSize) flush(report);
}

// Appends text for a human reader: on a terminal a control byte becomes a
// caret pair ("^[" for Escape, "^?" for DEL), so that data cannot steer the
// terminal.
void append_shown(std::string* out, const char* text, bool terminal) {
  if (!terminal) {
    out->append(text);
    return;
  }
  for (; *text; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c < 32 || c == 127) {
      out->push_back('^');
      out->push_back(c == 127 ? '?' : static_cast<char>(c + 64));
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

void append_number(std::string* out, int64_t number) {
  char digits[24];
  snprintf(digits, sizeof digits, "%" PRId64, number);
  out->append(digits);
}

// Appends one field of a TSV or CSV row, with the separator before it unless
// it is the first.
void append_field(Report* report, const char* text, bool first) {
  if (!first) report->buffer.push_back(report->settings.format == kFormatCsv ? ',' : '\t');
  if (report->settings.format == kFormatCsv) {
    csv_append_field(&report->buffer, text, strlen(text));
  } else {
    tsv_append_field(&report->buffer, text, strlen(text));
  }
}

void end_row(Report* report) {
  report->buffer.append(report->settings.format == kFormatCsv ? "\r\n" : "\n");
}

void append_json(std::string* out, const char* text) {
  json_append_string(out, text, strlen(text));
}

int first_product_column(const Report& report) {
  return report.settings.file_column ? 1 : 0;
}

void write_heading(Report* report, uint32_t fragment) {
  report->buffer.append("==> ");
  append_shown(&report->buffer, fragment_given(*report->settings.fragments, fragment),
               report->settings.terminal);
  report->buffer.append(" <==\n");
}

// The record as nomyx prints it: an empty line, then each padded title, " : "
// and the value.
void write_record_text(Report* report, Record record) {
  std::string& out = report->buffer;
  out.push_back('\n');
  for (int column = 0; column < report->settings.columns; ++column) {
    append_shown(&out, report->settings.titles[column], report->settings.terminal);
    out.append(" : ");
    append_shown(&out, record[column], report->settings.terminal);
    out.push_back('\n');
  }
}

void write_record_json(Report* report, uint32_t fragment, int64_t line, Record record) {
  std::string& out = report->buffer;
  out.append("{\"fragment\":");
  append_json(&out, fragment_given(*report->settings.fragments, fragment));
  out.append(",\"line\":");
  append_number(&out, line);
  if (report->settings.file_column) {
    out.append(",\"file\":");
    append_json(&out, record[0]);
  }
  out.append(",\"names\":{");
  for (int column = first_product_column(*report); column < report->settings.columns; ++column) {
    if (column > first_product_column(*report)) out.push_back(',');
    append_json(&out, report->names[column].c_str());
    out.push_back(':');
    if (record[column][0] == '\0') {
      out.append("null");
    } else {
      append_json(&out, record[column]);
    }
  }
  out.append("}}\n");
}

void write_record_row(Report* report, uint32_t fragment, int64_t line, Record record) {
  append_field(report, fragment_given(*report->settings.fragments, fragment), true);
  std::string number;
  append_number(&number, line);
  append_field(report, number.c_str(), false);
  for (int column = 0; column < report->settings.columns; ++column)
    append_field(report, record[column], false);
  end_row(report);
}

void write_header(Report* report) {
  if (report->settings.format != kFormatTsv && report->settings.format != kFormatCsv) return;
  switch (report->settings.mode) {
    case kModeRecords:
      append_field(report, "fragment", true);
      append_field(report, "line", false);
      for (int column = 0; column < report->settings.columns; ++column)
        append_field(report, report->names[column].c_str(), false);
      break;
    case kModeCount:
      append_field(report, "fragment", true);
      append_field(report, "count", false);
      break;
    case kModeSummary:
      append_field(report, "fragment", true);
      append_field(report, "product", false);
      append_field(report, "name", false);
      append_field(report, "count", false);
      break;
  }
  end_row(report);
}

void write_count(Report* report, uint32_t fragment) {
  const char* given = fragment_given(*report->settings.fragments, fragment);
  int64_t count = report->lines[report->same_as[fragment]];
  std::string number;
  append_number(&number, count);
  switch (report->settings.format) {
    case kFormatJson:
      report->buffer.append("{\"fragment\":");
      append_json(&report->buffer, given);
      report->buffer.append(",\"count\":" + number + "}\n");
      break;
    case kFormatText:
      append_shown(&report->buffer, given, report->settings.terminal);
      report->buffer.append("\t" + number + "\n");
      break;
    default:
      append_field(report, given, true);
      append_field(report, number.c_str(), false);
      end_row(report);
  }
}

void write_summary(Report* report, uint32_t fragment,
                   const std::vector<std::vector<TalliedName>>& ranked) {
  const ReportSettings& settings = report->settings;
  const char* given = fragment_given(*settings.fragments, fragment);
  std::string& out = report->buffer;
  int64_t lines = report->lines[report->same_as[fragment]];
  if (settings.format == kFormatJson) {
    out.append("{\"fragment\":");
    append_json(&out, given);
    out.append(",\"lines\":");
    append_number(&out, lines);
    out.append(",\"names\":{");
  } else if (settings.format == kFormatText) {
    write_heading(report, fragment);
    append_number(&out, lines);
    out.append(lines == 1 ? " line\n" : " lines\n");
  }
  std::string lines_text;
  append_number(&lines_text, lines);
  size_t count_width = lines_text.size();
  size_t title_width = strlen(settings.titles[0]);
  for (int column = first_product_column(*report); column < settings.columns; ++column) {
    const std::vector<TalliedName>& list = ranked[column];
    const char* product = report->names[column].c_str();
    if (settings.format == kFormatJson) {
      if (column > first_product_column(*report)) out.push_back(',');
      append_json(&out, product);
      out.append(":[");
      for (size_t k = 0; k < list.size(); ++k) {
        if (k) out.push_back(',');
        out.append("{\"name\":");
        json_append_string(&out, list[k].name, list[k].length);
        out.append(",\"count\":");
        append_number(&out, list[k].count);
        out.push_back('}');
      }
      out.push_back(']');
    } else if (settings.format == kFormatText) {
      append_shown(&out, settings.titles[column], settings.terminal);
      out.append(" : ");
      if (list.empty()) out.append("-\n");
      for (size_t k = 0; k < list.size(); ++k) {
        if (k) out.append(title_width + 3, ' ');
        std::string number;
        append_number(&number, list[k].count);
        out.append(count_width - std::min(count_width, number.size()), ' ');
        out.append(number);
        out.push_back(' ');
        append_shown(&out, list[k].name, settings.terminal);
        out.push_back('\n');
      }
    } else {
      for (const auto& entry : list) {
        std::string number;
        append_number(&number, entry.count);
        append_field(report, given, true);
        append_field(report, product, false);
        append_field(report, entry.name, false);
        append_field(report, number.c_str(), false);
        end_row(report);
      }
    }
  }
  if (settings.format == kFormatJson) out.append("}}\n");
}

// A ranking kept for the fragments searched alike that come later, with its
// own copy of the names.
struct KeptRanking {
  std::string names;
  std::vector<std::vector<TalliedName>> ranked;
  uint32_t uses_left = 0;
};

// Kept rankings take at most this many bytes of names together; beyond it a
// ranking is made again for each fragment that needs it.
const size_t kKeptRankingBytes = size_t{16} << 20;

void keep_ranking(const std::vector<std::vector<TalliedName>>& ranked, KeptRanking* kept) {
  size_t bytes = 0;
  for (const auto& list : ranked)
    for (const TalliedName& name : list) bytes += name.length + 1;
  kept->names.clear();
  kept->names.reserve(bytes);
  kept->ranked = ranked;
  // The room is taken beforehand, so the names do not move while they are
  // appended.
  for (auto& list : kept->ranked) {
    for (TalliedName& name : list) {
      size_t offset = kept->names.size();
      kept->names.append(name.name, name.length + 1);
      name.name = kept->names.data() + offset;
    }
  }
}

size_t ranking_bytes(const std::vector<std::vector<TalliedName>>& ranked) {
  size_t bytes = 0;
  for (const auto& list : ranked)
    for (const TalliedName& name : list) bytes += name.length + 1 + sizeof name;
  return bytes;
}

// Records as text of several fragments, and summaries, keep the places of
// the matches and read the lines again at the end.
bool grouped_output(const ReportSettings& settings) {
  return settings.mode == kModeSummary ||
         (settings.mode == kModeRecords && settings.format == kFormatText &&
          settings.fragments->list.size() > 1);
}

}  // namespace

void report_begin(Report* report, const ReportSettings& settings) {
  report->settings = settings;
  report->names = product_names(settings.titles, settings.columns);
  size_t fragments = settings.fragments->list.size();
  report->lines.assign(fragments, 0);
  report->same_as.resize(fragments);
  report->stored.clear();
  std::unordered_map<std::string, uint32_t> first;
  for (uint32_t f = 0; f < fragments; ++f) {
    const Fragment& fragment = settings.fragments->list[f];
    const char* pool = settings.fragments->pool.data();
    std::string key = std::string(pool + fragment.pattern, fragment.pattern_length) + '\0' +
                      std::string(pool + fragment.text, fragment.text_length) +
                      (fragment.complete ? '1' : '0');
    report->same_as[f] = first.emplace(key, f).first->second;
  }
  write_header(report);
  if (settings.mode == kModeRecords && settings.format == kFormatText && fragments == 1)
    write_heading(report, 0);
  // Grouped output reads the lines again where they start; the fast scan
  // does not say where that is, so it serves only a single fragment written
  // as found.
  maybe_flush(report);
}

bool report_wants_records(const ReportSettings& settings) {
  return settings.mode == kModeRecords && !grouped_output(settings);
}

void report_line(Report* report, const LineMatch& match) {
  const ReportSettings& settings = report->settings;
  report->any = true;
  bool grouped = grouped_output(settings);
  for (size_t k = 0; k < match.fragment_count; ++k) {
    uint32_t fragment = match.fragments[k];
    bool first = report->same_as[fragment] == fragment;
    if (first) ++report->lines[fragment];
    if (grouped) {
      if (first) {
        if (report->stored.size() <= fragment) report->stored.resize(fragment + 1);
        report->stored[fragment].push_back(static_cast<uint32_t>(match.offset));
      }
      continue;
    }
    switch (settings.mode) {
      case kModeCount:
      case kModeSummary:
        break;
      case kModeRecords:
        if (settings.format == kFormatJson) {
          write_record_json(report, fragment, match.line, match.record);
        } else if (settings.format != kFormatText) {
          write_record_row(report, fragment, match.line, match.record);
        } else {
          write_record_text(report, match.record);
        }
        break;
    }
  }
  maybe_flush(report);
}

bool report_end(Report* report, const char* start, const char* end) {
  const ReportSettings& settings = report->settings;
  uint32_t fragments = static_cast<uint32_t>(settings.fragments->list.size());
  bool ok = true;
  if (settings.mode == kModeCount) {
    for (uint32_t f = 0; f < fragments; ++f) {
      write_count(report, f);
      maybe_flush(report);
    }
  } else if (settings.mode == kModeSummary || (settings.format == kFormatText && fragments > 1)) {
    // Each fragment's lines are read again where they start, in the order of
    // the data.
    char raw[kDataLineBufferSize];
    char upper[kDataLineBufferSize];
    bool summary = settings.mode == kModeSummary;
    NameTally tally;
    int first = first_product_column(*report);
    std::vector<size_t> lengths(static_cast<size_t>(settings.columns));
    std::vector<std::vector<TalliedName>> ranked;
    // Fragments searched alike have the same ranking: it is made once and
    // kept for the later ones while the room allows.
    std::unordered_map<uint32_t, KeptRanking> kept_rankings;
    size_t kept_bytes = 0;
    std::vector<uint32_t> later(summary ? fragments : 0, 0);
    for (uint32_t f = 0; f < later.size(); ++f)
      if (report->same_as[f] != f) ++later[report->same_as[f]];
    for (uint32_t f = 0; f < fragments && ok; ++f) {
      uint32_t kept = report->same_as[f];
      if (!summary) write_heading(report, f);
      if (summary) {
        auto found = kept_rankings.find(kept);
        if (found != kept_rankings.end()) {
          write_summary(report, f, found->second.ranked);
          if (--found->second.uses_left == 0) {
            kept_bytes -= ranking_bytes(found->second.ranked);
            kept_rankings.erase(found);
          }
          maybe_flush(report);
          continue;
        }
        tally_clear(&tally);
      }
      if (kept < report->stored.size()) {
        for (uint32_t offset : report->stored[kept]) {
          copy_data_line(start + offset, end, upper, raw);
          Record record = split_bar_line(raw, 0);
          if (!record) {
            ok = false;
            break;
          }
          if (summary) {
            for (int column = first; column < settings.columns; ++column)
              lengths[column - first] = strlen(record[column]);
            tally_add_row(&tally, first, settings.columns - first, record + first, lengths.data());
          } else {
            write_record_text(report, record);
            maybe_flush(report);
          }
          free_record(record);
        }
      }
      if (summary) {
        tally_rank(tally, settings.columns, settings.top, &ranked);
        write_summary(report, f, ranked);
        if (kept == f && later[f] > 0) {
          size_t bytes = ranking_bytes(ranked);
          if (kept_bytes + bytes <= kKeptRankingBytes) {
            KeptRanking& keep = kept_rankings[f];
            keep_ranking(ranked, &keep);
            keep.uses_left = later[f];
            kept_bytes += bytes;
          }
        }
      }
      maybe_flush(report);
    }
  }
  flush(report);
  if (fflush(settings.out) != 0 || ferror(settings.out)) report->failed = true;
  return ok && !report->failed;
}
