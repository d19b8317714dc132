// Field encodings of the machine-readable outputs.
#ifndef NOMYX_QUERY_FORMAT_H_
#define NOMYX_QUERY_FORMAT_H_

#include <cstddef>
#include <string>
#include <vector>

// Appends text as a JSON string, quotes included. The data assume no
// encoding: a valid UTF-8 sequence is copied as it is, and every other byte
// of 128 or more is taken as the Latin-1 character of that code (\u00XX), so
// the output is always valid UTF-8. Control bytes, the quote, the backslash
// and DEL are escaped.
void json_append_string(std::string* out, const char* text, size_t length);

// Appends text as one CSV field (RFC 4180): quoted, with each quote doubled,
// when it holds a comma, a quote, a CR or a LF; else as it is.
void csv_append_field(std::string* out, const char* text, size_t length);

// Appends text as one TSV field: a tab, a LF, a CR and a backslash are
// written as \t, \n, \r and \\, so that a field never holds a separator.
void tsv_append_field(std::string* out, const char* text, size_t length);

// The products' names as the outputs show them: each title without the
// spaces that pad it, and a title that an earlier column already has told
// apart as "Title (2)", "Title (3)" and so on, so that the keys of a JSON
// object and the columns of a header are never the same twice.
std::vector<std::string> product_names(const char* const* titles, int columns);

#endif  // NOMYX_QUERY_FORMAT_H_
