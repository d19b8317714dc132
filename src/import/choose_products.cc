#include "import/choose_products.h"

#include <algorithm>

#include "config/format.h"
#include "import/find_duplicates.h"
#include "import/layout.h"
#include "import/reports.h"
#include "import/summary.h"
#include "search/dataline.h"

std::vector<int> candidates_in_drop_order(const std::vector<ProductStats>& stats,
                                          uint64_t reports) {
  std::vector<int> candidates;
  for (size_t i = 0; i < stats.size(); ++i) {
    const ProductStats& product = stats[i];
    if (product.labelled == 0 || product.title.empty() || product.title.size() > kMaxValue)
      continue;
    if (static_cast<double>(product.labelled) < kMinCoverage * static_cast<double>(reports))
      continue;
    candidates.push_back(static_cast<int>(i));
  }
  std::sort(candidates.begin(), candidates.end(), [&stats](int a, int b) {
    const ProductStats& pa = stats[a];
    const ProductStats& pb = stats[b];
    if (pa.labelled != pb.labelled) return pa.labelled < pb.labelled;
    // Mean label length, compared without division: the longer goes first.
    unsigned __int128 left = static_cast<unsigned __int128>(pa.label_bytes) * pb.labelled;
    unsigned __int128 right = static_cast<unsigned __int128>(pb.label_bytes) * pa.labelled;
    if (left != right) return left > right;
    return pa.title < pb.title;
  });
  return candidates;
}

void tally_start(FitTally* tally, const std::vector<int>& drop_order, size_t engines) {
  tally->rank.assign(engines, -1);
  for (size_t i = 0; i < drop_order.size(); ++i) tally->rank[drop_order[i]] = static_cast<int>(i);
  tally->candidates = drop_order.size();
  tally->lines.assign(drop_order.size() + 1, 0);
  tally->fitting.assign(drop_order.size() + 1, 0);
  tally->sums.assign(drop_order.size(), 0);
}

void tally_report(FitTally* tally, size_t file_length, const int* engines, const uint32_t* lengths,
                  size_t count) {
  int top = -1;
  for (size_t i = 0; i < count; ++i) {
    int engine = engines[i];
    if (engine < 0 || static_cast<size_t>(engine) >= tally->rank.size()) continue;
    int rank = tally->rank[engine];
    if (rank < 0) continue;
    tally->sums[rank] += lengths[i];
    top = std::max(top, rank);
  }
  if (top < 0) return;
  // With k candidates dropped the line keeps the ranks k and above.
  uint64_t labels = 0;
  size_t n = tally->candidates;
  for (int k = static_cast<int>(n) - 1; k >= 0; --k) {
    labels += tally->sums[k];
    tally->sums[k] = 0;
    if (k > top) continue;
    uint64_t length = 2 + file_length + (n - static_cast<size_t>(k)) + labels;
    ++tally->lines[k];
    if (length <= kMaxDataLine) ++tally->fitting[k];
  }
}

size_t tally_choice(const FitTally& tally) {
  for (size_t k = 0; k < tally.lines.size(); ++k)
    if (static_cast<double>(tally.fitting[k]) >= kMinFitting * static_cast<double>(tally.lines[k]))
      return k;
  return tally.candidates;
}

std::vector<std::string> titles_of(const std::vector<ProductStats>& stats,
                                   const std::vector<int>& products) {
  std::vector<std::string> titles;
  for (int product : products) titles.push_back(stats[product].title);
  return titles;
}

void sort_by_title(const std::vector<ProductStats>& stats, std::vector<int>* products) {
  std::sort(products->begin(), products->end(), [&stats](int a, int b) {
    std::string fa = fold_lower(stats[a].title);
    std::string fb = fold_lower(stats[b].title);
    return fa != fb ? fa < fb : stats[a].title < stats[b].title;
  });
}

std::vector<int> fit_product_line(const std::vector<ProductStats>& stats,
                                  std::vector<int>* products) {
  std::vector<int> dropped;
  std::vector<int> by_coverage(*products);
  std::sort(by_coverage.begin(), by_coverage.end(), [&stats](int a, int b) {
    if (stats[a].labelled != stats[b].labelled) return stats[a].labelled < stats[b].labelled;
    if (stats[a].title.size() != stats[b].title.size())
      return stats[a].title.size() > stats[b].title.size();
    return stats[a].title < stats[b].title;
  });
  size_t next = 0;
  while (!product_line_fits(product_line(titles_of(stats, *products)).size(), 2) &&
         next < by_coverage.size()) {
    int product = by_coverage[next++];
    products->erase(std::find(products->begin(), products->end(), product));
    dropped.push_back(product);
  }
  sort_by_title(stats, products);
  return dropped;
}

namespace {

// The edits (insertions, deletions, replacements) that turn a into b.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> closest_titles(const std::vector<ProductStats>& stats,
                                        const std::string& name, size_t count) {
  std::string wanted = fold_lower(name);
  struct Near {
    bool contains;
    size_t distance;
    const std::string* title;
  };
  std::vector<Near> near;
  for (const ProductStats& product : stats) {
    if (product.labelled == 0 || product.title.empty()) continue;
    std::string title = fold_lower(product.title);
    bool contains = !wanted.empty() && (title.find(wanted) != std::string::npos ||
                                        wanted.find(title) != std::string::npos);
    near.push_back(Near{contains, edit_distance(wanted, title), &product.title});
  }
  std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
    if (a.contains != b.contains) return a.contains;
    if (a.distance != b.distance) return a.distance < b.distance;
    return *a.title < *b.title;
  });
  std::vector<std::string> titles;
  for (size_t i = 0; i < near.size() && i < count; ++i) titles.push_back(*near[i].title);
  return titles;
}

bool name_products(const EngineRegistry& registry, const std::vector<std::string>& names,
                   ProductChoice* choice, std::string* error) {
  std::vector<ProductStats>& stats = choice->stats;
  for (const std::string& wanted : names) {
    std::string title = clean_value(wanted);
    if (title.empty()) {
      *error = "--products holds an empty name";
      return false;
    }
    int engine = engine_find(registry, wanted);
    if (engine < 0 || stats[engine].labelled == 0) {
      *error = "no report has a label from " + title + " (--products)";
      std::vector<std::string> near = closest_titles(stats, title, 3);
      for (size_t i = 0; i < near.size(); ++i)
        *error += (i == 0 ? "; the closest names seen: " : ", ") + near[i];
      return false;
    }
    for (int product : choice->products)
      if (product == engine) {
        *error = "--products names " + stats[engine].title + " twice";
        return false;
      }
    if (stats[engine].title.size() > kMaxValue) {
      *error = "product name " + stats[engine].title.substr(0, 40) +
               "... is longer than the 256 characters of a column";
      return false;
    }
    choice->products.push_back(engine);
  }
  std::string line = product_line(titles_of(stats, choice->products));
  if (!product_line_fits(line.size(), 2)) {
    *error = "the product line of --products has " + std::to_string(line.size()) +
             " characters; with CR LF at most " + std::to_string(kMaxConfigLineRead - 2) +
             " are read";
    return false;
  }
  return true;
}

bool choose_products(Spilled* spilled, ProductChoice* choice, std::string* error) {
  const std::vector<ProductStats>& stats = choice->stats;
  std::vector<int> order = candidates_in_drop_order(stats, choice->reports_with_label);
  for (size_t i = 0; i < stats.size(); ++i)
    if (stats[i].labelled > 0 &&
        std::find(order.begin(), order.end(), static_cast<int>(i)) == order.end())
      choice->below_coverage.push_back(static_cast<int>(i));
  std::sort(choice->below_coverage.begin(), choice->below_coverage.end(), [&stats](int a, int b) {
    return stats[a].labelled != stats[b].labelled ? stats[a].labelled > stats[b].labelled
                                                  : stats[a].title < stats[b].title;
  });
  if (order.empty()) {
    *error = "no product labels " + std::to_string(static_cast<int>(kMinCoverage * 100)) +
             "% of the reports; name the products with --products";
    return false;
  }
  FitTally tally;
  tally_start(&tally, order, stats.size());
  std::vector<int> engines;
  std::vector<uint32_t> lengths;
  Walk walk;
  walk_start(&walk, spilled);
  while (walk_next(&walk, spilled, error)) {
    engines.clear();
    lengths.clear();
    const uint8_t* p = walk.labels;
    for (uint32_t i = 0; i < walk.count; ++i) {
      SpillLabel label;
      spill_label(&p, &label);
      if (label.length == kLabelTooLong) continue;
      engines.push_back(label.engine);
      lengths.push_back(label.length);
    }
    tally_report(&tally, walk.file.size(), engines.data(), lengths.data(), engines.size());
  }
  if (!error->empty()) return false;
  size_t dropped = tally_choice(tally);
  choice->dropped_for_lines.assign(order.begin(), order.begin() + dropped);
  choice->products.assign(order.begin() + dropped, order.end());
  choice->dropped_for_product_line = fit_product_line(stats, &choice->products);
  return true;
}

void settle_columns(ProductChoice* choice, StatusLine* status) {
  choice->column.assign(choice->stats.size(), -1);
  for (size_t i = 0; i < choice->products.size(); ++i)
    choice->column[choice->products[i]] = static_cast<int>(i);
  std::vector<std::string> titles = titles_of(choice->stats, choice->products);
  for (size_t i = 0; i < titles.size(); ++i) {
    TitleCheck check = check_title(titles, i);
    if (check.reach != kReachByName)
      warn(status, "product %s: %s", titles[i].c_str(), describe_title(titles[i], check).c_str());
  }
}
