// Choosing the products that become the columns of a data set: the ones
// that label the most reports, as many as let nearly every line fit, or the
// ones that --products names.
#ifndef NOMYX_IMPORT_CHOOSE_PRODUCTS_H_
#define NOMYX_IMPORT_CHOOSE_PRODUCTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/engines.h"

struct Spilled;
struct ImportCounts;
struct StatusLine;

// Products labelling fewer of the reports than this share are not chosen.
const double kMinCoverage = 0.30;
// Products are dropped until at least this share of the lines fits whole.
const double kMinFitting = 0.99;

struct ProductStats {
  std::string title;
  uint64_t labelled = 0;     // reports it gave a usable label
  uint64_t label_bytes = 0;  // the length of those labels together
};

// The products that label at least kMinCoverage of the reports that have a
// label, in the order they are dropped when lines do not fit: the fewest
// reports labelled first, of equal ones the longest mean label first, then
// by title. So a product that is kept labels at least as many reports as
// every one dropped before it.
std::vector<int> candidates_in_drop_order(const std::vector<ProductStats>& stats, uint64_t reports);

// For each number k of candidates dropped (0 to all), how many lines would be
// written and how many of them would fit whole.
struct FitTally {
  std::vector<int> rank;  // per engine: its place in the drop order, -1 when no candidate
  size_t candidates = 0;
  std::vector<uint64_t> lines;
  std::vector<uint64_t> fitting;
  std::vector<uint64_t> sums;  // scratch, per rank
};
void tally_start(FitTally* tally, const std::vector<int>& drop_order, size_t engines);
// Adds one report: its file column's length, and for each usable label its
// engine and length.
void tally_report(FitTally* tally, size_t file_length, const int* engines, const uint32_t* lengths,
                  size_t count);
// The fewest candidates to drop so that kMinFitting of the lines fit.
size_t tally_choice(const FitTally& tally);

std::vector<std::string> titles_of(const std::vector<ProductStats>& stats,
                                   const std::vector<int>& products);
// Drops the products of lowest coverage until the product line fits its read
// of 499 characters with CR LF; then puts the rest in order of their titles,
// ignoring case. Returns the products dropped, in the order they went.
std::vector<int> fit_product_line(const std::vector<ProductStats>& stats,
                                  std::vector<int>* products);
void sort_by_title(const std::vector<ProductStats>& stats, std::vector<int>* products);

// The titles of the labelling products nearest to name, nearest first (at
// most count of them): those that contain it or that it contains, then by
// the edits that turn one into the other, ignoring case.
std::vector<std::string> closest_titles(const std::vector<ProductStats>& stats,
                                        const std::string& name, size_t count);

// The products of a data set and how they were chosen.
struct ProductChoice {
  std::vector<ProductStats> stats;  // per engine
  uint64_t reports_with_label = 0;
  std::vector<int> products;  // in column order
  std::vector<int> column;    // per engine: its column, or -1
  std::vector<int> dropped_for_lines;
  std::vector<int> dropped_for_product_line;
  std::vector<int> below_coverage;
};

// The products --products names, in its order. Fails on a name that no report
// gives a label, naming the closest ones seen.
bool name_products(const EngineRegistry& registry, const std::vector<std::string>& names,
                   ProductChoice* choice, std::string* error);

// Chooses the products from the reports' labels (one pass over the spill).
bool choose_products(Spilled* spilled, ProductChoice* choice, std::string* error);

// Fills choice->column and warns of titles that -p cannot pick out by name.
void settle_columns(ProductChoice* choice, StatusLine* status);

#endif  // NOMYX_IMPORT_CHOOSE_PRODUCTS_H_
