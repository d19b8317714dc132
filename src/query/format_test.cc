// The field encodings: JSON strings parsed back by simdjson, CSV fields read
// back by a strict RFC 4180 reader, TSV escapes.
#include "query/format.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

namespace {

// Parses a JSON document holding one string and returns it.
std::string parse_json_string(const std::string& json) {
  simdjson::dom::parser parser;
  simdjson::dom::element element;
  auto error = parser.parse(json).get(element);
  EXPECT_EQ(simdjson::SUCCESS, error) << json;
  if (error) return "<invalid>";
  std::string_view text;
  EXPECT_EQ(simdjson::SUCCESS, element.get(text)) << json;
  return std::string(text);
}

TEST(QueryFormat, JsonStringsParseBackToTheirText) {
  const std::vector<std::string> texts = {
      "Win32:Zbot-A [Trj]",
      "quote \" and backslash \\",
      "tab\tline\nreturn\r",
      std::string("nul \0 inside", 12),
      "escape \x1b[31m and DEL \x7f",
      "bar|comma,semicolon;",
      "UTF-8: \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x9b",
      "",
  };
  for (const std::string& text : texts) {
    std::string json;
    json_append_string(&json, text.data(), text.size());
    EXPECT_EQ(text, parse_json_string(json)) << json;
    for (char c : json) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << json;
  }
}

TEST(QueryFormat, JsonTakesBytesThatAreNoUtf8AsLatin1) {
  struct Case {
    std::string bytes;
    std::string parsed;  // as UTF-8
  } cases[] = {
      {"caf\xe9", "caf\xc3\xa9"},                    // Latin-1 e acute
      {"\xff\xfe", "\xc3\xbf\xc3\xbe"},              // never UTF-8
      {"\xc3", "\xc3\x83"},                          // a lead byte cut off
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},              // overlong
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate
      {"\xe2\x82\xac", "\xe2\x82\xac"},              // a valid sequence stays
  };
  for (const Case& c : cases) {
    std::string json;
    json_append_string(&json, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.parsed, parse_json_string(json)) << json;
  }
}

// Reads one CSV record strictly by RFC 4180; fails the test on anything else.
std::vector<std::string> parse_csv_record(const std::string& record) {
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
    std::string field;
    if (i < record.size() && record[i] == '"') {
      ++i;
      for (;;) {
        if (i >= record.size()) {
          ADD_FAILURE() << "unclosed quote in " << record;
          return fields;
        }
        if (record[i] == '"') {
          if (i + 1 < record.size() && record[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(record[i++]);
      }
    } else {
      while (i < record.size() && record[i] != ',') {
        EXPECT_NE('"', record[i]) << "a quote in an unquoted field: " << record;
        EXPECT_TRUE(record[i] != '\r' && record[i] != '\n') << record;
        field.push_back(record[i++]);
      }
    }
    fields.push_back(field);
    if (i >= record.size()) return fields;
    EXPECT_EQ(',', record[i]) << record;
    ++i;
  }
}

TEST(QueryFormat, CsvFieldsReadBackByRfc4180) {
  const std::vector<std::string> fields = {"plain",     "with,comma", "with \"quotes\"",
                                           "bar|name|", "line\nfeed", "cr\rlf",
                                           "",          "\"",         " blanks "};
  std::string record;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) record.push_back(',');
    csv_append_field(&record, fields[i].data(), fields[i].size());
  }
  EXPECT_EQ(fields, parse_csv_record(record));
  std::string plain;
  csv_append_field(&plain, "W32/Sality.AT", 13);
  EXPECT_EQ("W32/Sality.AT", plain);  // quoted only where needed
}

TEST(QueryFormat, TsvFieldsNeverHoldASeparator) {
  std::string field;
  const std::string text = "a\tb\nc\rd\\e|f,g";
  tsv_append_field(&field, text.data(), text.size());
  EXPECT_EQ("a\\tb\\nc\\rd\\\\e|f,g", field);
}

TEST(QueryFormat, ProductNamesAreNeverTheSameTwice) {
  struct Case {
    std::vector<const char*> titles;
    std::vector<std::string> names;
  } cases[] = {
      {{"Avast   ", "AVG     ", "Sophos  "}, {"Avast", "AVG", "Sophos"}},
      {{"Sophos", "Avast", "Sophos "}, {"Sophos", "Avast", "Sophos (2)"}},
      {{"A", "A (2)", "A", "A"}, {"A", "A (2)", "A (3)", "A (4)"}},
      {{"A", "A", "A (2)"}, {"A", "A (2)", "A (2) (2)"}},
      {{"  ", ""}, {"", " (2)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.names, product_names(c.titles.data(), static_cast<int>(c.titles.size())))
        << c.titles[0];
  }
}

}  // namespace
