// The floor of a scan: maps the file as nomyx does and loads every byte of the
// mapping, 64 bytes a step, and nothing else. No scan of the mapped file can
// take less time than this on one core.
//
//   nomyx_floor FILE
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

int main(int argc, char** argv) {
  if (argc != 2 || strlen(argv[1]) >= 4096) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  char path[4096];
  strcpy(path, argv[1]);
  MappedFile file;
  if (plat_map_file(path, &file) != kMapOk) {
    fprintf(stderr, "%s: cannot map\n", path);
    return 1;
  }
  const char* p = file.start;
  uint64_t size = file.size, i = 0;
  unsigned seen = 0;
#ifdef __SSE2__
  __m128i all = _mm_setzero_si128();
  for (; i + 64 <= size; i += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    all = _mm_or_si128(all, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
  }
  seen = static_cast<unsigned>(_mm_movemask_epi8(all));
#else
  uint64_t all = 0;
  for (; i + 64 <= size; i += 64) {
    uint64_t words[8];
    memcpy(words, p + i, sizeof words);
    for (uint64_t word : words) all |= word;
  }
  seen = static_cast<unsigned>(all >> 56);
#endif
  for (; i < size; ++i) seen |= static_cast<unsigned char>(p[i]);
  plat_unmap_file(&file);
  // The result is printed so that the loads cannot be left out.
  printf("%u\n", seen);
  return 0;
}
