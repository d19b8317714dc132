// Engine names: the table of names that one engine has had over the years or
// has under another service, and the registry that gives every engine of an
// import one number.
#ifndef NOMYX_IMPORT_ENGINES_H_
#define NOMYX_IMPORT_ENGINES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One entry of the renaming table: reports that say old_name mean new_name.
struct EngineRenaming {
  const char* old_name;
  const char* new_name;
};
extern const EngineRenaming kEngineRenamings[];
extern const size_t kEngineRenamingCount;

// The name an engine goes by after the renaming table, compared ignoring ASCII
// case; null when the table does not name it.
const char* renamed_engine(const std::string& name);

struct Engine {
  std::string name;  // the title its column gets
};

// How a name that a report gives maps to an engine.
struct EngineRef {
  int id;        // -1: the name is empty once cleaned
  bool renamed;  // the name is an old one that the table renames
};

// The hash of a name as a report gives it: of every byte of it, by the
// standard library, so that no set of names that reports can carry ends up
// in a few buckets.
size_t engine_name_hash(const char* name, size_t length);

// A name as a report gives it, with the engine it stands for.
struct RawEngineName {
  size_t hash = 0;
  std::string name;
  EngineRef ref{-1, false};
  bool used = false;
};

struct EngineRegistry {
  std::vector<Engine> engines;
  std::vector<RawEngineName> raw_names;  // open addressing, a power of two long
  size_t raw_count = 0;
  std::unordered_map<std::string, int> by_folded_name;  // the names in lower case
};

// The engine that a report's name stands for, making it on first sight. Names
// are cleaned like values and compared ignoring ASCII case; the first spelling
// seen becomes the title, unless the table gives the name.
EngineRef engine_lookup(EngineRegistry* registry, const char* name, size_t length);

// The engine of that name (after the table, ignoring case); -1 when no report
// gave it.
int engine_find(const EngineRegistry& registry, const std::string& name);

// Lower case, ASCII letters only.
std::string fold_lower(const std::string& text);

#endif  // NOMYX_IMPORT_ENGINES_H_
