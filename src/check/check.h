// nomyx-check: reads a data set as the search program does and reports every
// place where the format's limits make it read something else than what the
// files say.
#ifndef NOMYX_CHECK_CHECK_H_
#define NOMYX_CHECK_CHECK_H_

#include <cstdint>
#include <cstdio>
#include <string>

// Checks the data set in dir and writes one line per flaw to out, then a last
// line that counts them. Returns the number of flaws; a set that cannot be
// read at all counts as flawed.
uint64_t check_data_set(const std::string& dir, FILE* out);

// The name under which the search program finds a file in dir: the exact
// name when it exists, else the first entry equal to it ignoring ASCII case;
// empty when there is none.
std::string find_like_reader(const std::string& dir, const std::string& name);

#endif  // NOMYX_CHECK_CHECK_H_
