#include "query/tally.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

const size_t kFirstSlots = 1024;
const int kRowMax = 64;  // columns whose table reads are started together

uint64_t name_hash(int column, const char* name, size_t length) {
  uint64_t hash = std::hash<std::string_view>()(std::string_view(name, length));
  return hash ^ (static_cast<uint64_t>(column) * 0x9E3779B97F4A7C15ull);
}

// Places every name again in a table of twice the slots.
void grow(NameTally* tally) {
  std::vector<TallySlot> old;
  old.swap(tally->slots);
  size_t size = old.empty() ? kFirstSlots : old.size() * 2;
  tally->slots.assign(size, TallySlot{});
  size_t mask = size - 1;
  for (uint32_t& taken : tally->taken) {
    const TallySlot& entry = old[taken];
    size_t slot = entry.hash & mask;
    while (tally->slots[slot].length) slot = (slot + 1) & mask;
    tally->slots[slot] = entry;
    taken = static_cast<uint32_t>(slot);
  }
}

void add_hashed(NameTally* tally, uint64_t hash, int column, const char* name, size_t length) {
  // At most half the slots are taken, so a probe always ends.
  if ((tally->taken.size() + 1) * 2 > tally->slots.size()) grow(tally);
  size_t mask = tally->slots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    TallySlot& entry = tally->slots[slot];
    if (entry.length == 0) {
      entry = TallySlot{hash, static_cast<uint32_t>(tally->names.size()), 1,
                        static_cast<uint16_t>(length), static_cast<uint16_t>(column)};
      tally->taken.push_back(static_cast<uint32_t>(slot));
      tally->names.append(name, length);
      tally->names.push_back('\0');
      return;
    }
    if (entry.hash == hash && entry.column == column && entry.length == length &&
        memcmp(tally->names.data() + entry.offset, name, length) == 0) {
      ++entry.count;
      return;
    }
  }
}

bool ranks_before(const TalliedName& a, const TalliedName& b) {
  if (a.count != b.count) return a.count > b.count;
  int order = memcmp(a.name, b.name, std::min(a.length, b.length));
  return order != 0 ? order < 0 : a.length < b.length;
}

}  // namespace

void tally_clear(NameTally* tally) {
  if (tally->taken.size() * 8 < tally->slots.size()) {
    for (uint32_t slot : tally->taken) tally->slots[slot] = TallySlot{};
  } else {
    std::fill(tally->slots.begin(), tally->slots.end(), TallySlot{});
  }
  tally->taken.clear();
  tally->names.clear();
}

void tally_add(NameTally* tally, int column, const char* name, size_t length) {
  add_hashed(tally, name_hash(column, name, length), column, name, length);
}

void tally_add_row(NameTally* tally, int first, int count, const char* const* names,
                   const size_t* lengths) {
  for (int begin = 0; begin < count; begin += kRowMax) {
    int end = std::min(count, begin + kRowMax);
    uint64_t hashes[kRowMax];
    // Grown first, so that the slots read ahead stay where they are.
    while ((tally->taken.size() + (end - begin)) * 2 > tally->slots.size()) grow(tally);
    size_t mask = tally->slots.size() - 1;
    for (int k = begin; k < end; ++k) {
      if (!lengths[k]) continue;
      hashes[k - begin] = name_hash(first + k, names[k], lengths[k]);
      __builtin_prefetch(&tally->slots[hashes[k - begin] & mask]);
    }
    for (int k = begin; k < end; ++k)
      if (lengths[k]) add_hashed(tally, hashes[k - begin], first + k, names[k], lengths[k]);
  }
}

void tally_rank(const NameTally& tally, int columns, long top,
                std::vector<std::vector<TalliedName>>* ranked) {
  ranked->resize(static_cast<size_t>(columns));
  for (auto& list : *ranked) list.clear();
  for (uint32_t slot : tally.taken) {
    const TallySlot& entry = tally.slots[slot];
    if (entry.column < columns)
      (*ranked)[entry.column].push_back(
          TalliedName{tally.names.data() + entry.offset, entry.length, entry.count});
  }
  for (auto& list : *ranked) {
    if (top > 0 && list.size() > static_cast<size_t>(top)) {
      std::partial_sort(list.begin(), list.begin() + top, list.end(), ranks_before);
      list.resize(static_cast<size_t>(top));
    } else {
      std::sort(list.begin(), list.end(), ranks_before);
    }
  }
}
