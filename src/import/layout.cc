#include "import/layout.h"

#include <algorithm>
#include <cstring>

#include "config/format.h"
#include "import/engines.h"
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
    // Mean label length, compared without division.
    unsigned __int128 left = static_cast<unsigned __int128>(pa.label_bytes) * pb.labelled;
    unsigned __int128 right = static_cast<unsigned __int128>(pb.label_bytes) * pa.labelled;
    if (left != right) return left > right;
    if (pa.labelled != pb.labelled) return pa.labelled < pb.labelled;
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

std::string product_line(const std::vector<ProductStats>& stats, const std::vector<int>& products) {
  std::string line = "|";
  for (int product : products) line += stats[product].title + "|";
  return line;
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
  while (!product_line_fits(product_line(stats, *products).size(), 2) &&
         next < by_coverage.size()) {
    int product = by_coverage[next++];
    products->erase(std::find(products->begin(), products->end(), product));
    dropped.push_back(product);
  }
  sort_by_title(stats, products);
  return dropped;
}

size_t line_length(const std::vector<Cell>& cells, size_t file_length, bool with_file) {
  size_t length = 1;
  if (with_file) length += file_length + 1;
  for (const Cell& cell : cells) length += cell.length + 1;
  return length;
}

size_t fit_line(std::vector<Cell>* cells, size_t file_length) {
  size_t left_out = 0;
  size_t length = line_length(*cells, file_length, true);
  while (length > kMaxDataLine) {
    size_t longest = cells->size();
    for (size_t i = 0; i < cells->size(); ++i)
      if ((*cells)[i].length > 0 &&
          (longest == cells->size() || (*cells)[i].length >= (*cells)[longest].length))
        longest = i;
    if (longest == cells->size()) break;  // nothing left to leave out
    length -= (*cells)[longest].length;
    (*cells)[longest].length = 0;
    ++left_out;
  }
  return left_out;
}

size_t format_line(char* out, std::string_view file, const std::vector<Cell>& cells) {
  char* p = out;
  *p++ = '|';
  memcpy(p, file.data(), file.size());
  p += file.size();
  *p++ = '|';
  for (const Cell& cell : cells) {
    memcpy(p, cell.text, cell.length);
    p += cell.length;
    *p++ = '|';
  }
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

std::string_view file_column(const std::string& name, const std::string& hash) {
  if (!name.empty() && name.size() <= kMaxFileName) return name;
  if (!hash.empty()) return hash;
  if (name.empty()) return name;
  size_t cut = kMaxFileName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
  while (cut > 0 && name[cut - 1] == ' ') --cut;
  return std::string_view(name).substr(0, cut);
}
