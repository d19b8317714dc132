#include "import/engines.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "base/text.h"
#include "config/format.h"
#include "search/dataline.h"

// VirusTotal has renamed engines over the years, and MetaDefender names some of
// the same engines in its own way. Each old name is merged into the new one;
// when a report has both, the new name's label wins.
const EngineRenaming kEngineRenamings[] = {
    // VirusTotal, older names
    {"AntiVir", "Avira"},
    {"Authentium", "Cyren"},
    {"Avast5", "Avast"},
    {"Commtouch", "Cyren"},
    {"a-squared", "Emsisoft"},
    {"eScan", "MicroWorld-eScan"},
    {"eTrust-Vet", "TotalDefense"},
    {"F-Prot4", "F-Prot"},
    {"McAfee+Artemis", "McAfee"},
    {"NOD32", "ESET-NOD32"},
    {"NOD32v2", "ESET-NOD32"},
    {"Sunbelt", "VIPRE"},
    // MetaDefender's names for engines that VirusTotal runs too
    {"Ahnlab", "AhnLab-V3"},
    {"Antiy", "Antiy-AVL"},
    {"ESET", "ESET-NOD32"},
    {"K7", "K7AntiVirus"},
    {"NANOAV", "NANO-Antivirus"},
    {"Quick Heal", "CAT-QuickHeal"},
    {"TrendMicro House Call", "TrendMicro-HouseCall"},
    {"Windows Defender", "Microsoft"},
    {"Zillya!", "Zillya"},
};
const size_t kEngineRenamingCount = sizeof kEngineRenamings / sizeof kEngineRenamings[0];

std::string fold_lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold_small(static_cast<unsigned char>(c)));
  return out;
}

const char* renamed_engine(const std::string& name) {
  std::string wanted = fold_lower(name);
  for (const EngineRenaming& renaming : kEngineRenamings)
    if (fold_lower(renaming.old_name) == wanted) return renaming.new_name;
  return nullptr;
}

namespace {

inline RawEngineName* find_slot(std::vector<RawEngineName>& table, size_t hash, const char* name,
                                size_t length) {
  size_t mask = table.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    RawEngineName& slot = table[i];
    if (!slot.used) return &slot;
    if (slot.hash == hash && slot.name.size() == length &&
        (length == 0 || memcmp(slot.name.data(), name, length) == 0))
      return &slot;
  }
}

EngineRef resolve(EngineRegistry* registry, const std::string& raw) {
  EngineRef ref{-1, false};
  std::string cleaned = clean_value(raw);
  if (cleaned.empty()) return ref;
  const char* new_name = renamed_engine(cleaned);
  ref.renamed = new_name != nullptr;
  std::string title = new_name ? new_name : cleaned;
  std::string folded = fold_lower(title);
  auto engine = registry->by_folded_name.find(folded);
  if (engine != registry->by_folded_name.end()) {
    ref.id = engine->second;
  } else {
    ref.id = static_cast<int>(registry->engines.size());
    registry->engines.push_back({title});
    registry->by_folded_name.emplace(folded, ref.id);
  }
  return ref;
}

}  // namespace

size_t engine_name_hash(const char* name, size_t length) {
  return std::hash<std::string_view>()(std::string_view(name, length));
}

EngineRef engine_lookup(EngineRegistry* registry, const char* name, size_t length) {
  if (registry->raw_names.empty()) registry->raw_names.resize(256);
  size_t hash = engine_name_hash(name, length);
  RawEngineName* slot = find_slot(registry->raw_names, hash, name, length);
  if (slot->used) return slot->ref;

  if (2 * (registry->raw_count + 1) > registry->raw_names.size()) {
    std::vector<RawEngineName> larger(2 * registry->raw_names.size());
    for (RawEngineName& old : registry->raw_names)
      if (old.used) *find_slot(larger, old.hash, old.name.data(), old.name.size()) = std::move(old);
    registry->raw_names.swap(larger);
    slot = find_slot(registry->raw_names, hash, name, length);
  }
  slot->hash = hash;
  slot->name.assign(name, length);
  slot->ref = resolve(registry, slot->name);
  slot->used = true;
  ++registry->raw_count;
  return slot->ref;
}

int engine_find(const EngineRegistry& registry, const std::string& name) {
  std::string cleaned = clean_value(name);
  const char* new_name = renamed_engine(cleaned);
  auto engine = registry.by_folded_name.find(fold_lower(new_name ? new_name : cleaned));
  return engine == registry.by_folded_name.end() ? -1 : engine->second;
}
