#include "query/tally.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

const size_t kFirstSlots = 1024;
const size_t kKeptSlots = size_t{1} << 22;  // 64 MiB of table
const int kRowMax = 64;                     // columns whose table reads are started together

uint64_t name_hash(int column, const char* name, size_t length) {
  uint64_t hash = std::hash<std::string_view>()(std::string_view(name, length));
  return hash ^ (static_cast<uint64_t>(column) * 0x9E3779B97F4A7C15ull);
}

// Whether n more names would fill more than 7 slots in 10.
bool too_full(const NameTally& tally, size_t n) {
  return (tally.taken.size() + n) * 10 > tally.slots.size() * 7;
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
    size_t slot = name_hash(entry.column, tally->names.data() + entry.offset, entry.length) & mask;
    while (tally->slots[slot].length) slot = (slot + 1) & mask;
    tally->slots[slot] = entry;
    taken = static_cast<uint32_t>(slot);
  }
}

void add_hashed(NameTally* tally, uint64_t hash, int column, const char* name, size_t length) {
  // Some slots stay free, so a probe always ends.
  if (too_full(*tally, 1)) grow(tally);
  size_t mask = tally->slots.size() - 1;
  uint32_t tag = static_cast<uint32_t>(hash >> 32);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    TallySlot& entry = tally->slots[slot];
    if (entry.length == 0) {
      entry = TallySlot{tag, static_cast<uint32_t>(tally->names.size()), 1,
                        static_cast<uint16_t>(length), static_cast<uint16_t>(column)};
      tally->taken.push_back(static_cast<uint32_t>(slot));
      tally->names.append(name, length);
      tally->names.push_back('\0');
      return;
    }
    if (entry.tag == tag && entry.column == column && entry.length == length &&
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
  if (tally->slots.size() > kKeptSlots) {
    // A large table is given back, so that one fragment of many names does
    // not hold its memory for all that follow.
    NameTally empty;
    std::swap(*tally, empty);
    return;
  }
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
    while (too_full(*tally, static_cast<size_t>(end - begin))) grow(tally);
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
  size_t keep = top > 0 ? static_cast<size_t>(top) : 0;
  // With a top, each column keeps a heap of its best names so far, the one
  // ranked last in front; so a column of millions of names takes no more.
  auto take = [&](const TallySlot& entry) {
    if (entry.column >= columns) return;
    std::vector<TalliedName>& list = (*ranked)[entry.column];
    TalliedName name{tally.names.data() + entry.offset, entry.length, entry.count};
    if (keep == 0) {
      list.push_back(name);
    } else if (list.size() < keep) {
      list.push_back(name);
      std::push_heap(list.begin(), list.end(), ranks_before);
    } else if (ranks_before(name, list.front())) {
      std::pop_heap(list.begin(), list.end(), ranks_before);
      list.back() = name;
      std::push_heap(list.begin(), list.end(), ranks_before);
    }
  };
  // A table that is well filled is read in its order, which is quicker than
  // following the names in the order they came.
  if (tally.taken.size() * 16 >= tally.slots.size()) {
    for (const TallySlot& entry : tally.slots)
      if (entry.length) take(entry);
  } else {
    for (uint32_t slot : tally.taken) take(tally.slots[slot]);
  }
  for (auto& list : *ranked) std::sort(list.begin(), list.end(), ranks_before);
}
