#include "base/text.h"

#include <cstring>

void fold_to_capitals(char* text) {
  for (; *text; ++text) *text = static_cast<char>(fold_char(static_cast<unsigned char>(*text)));
}

bool copy_if_fits(char* buffer, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) return false;
  memcpy(buffer, text, length + 1);
  return true;
}

bool copy_directory_part(char* buffer, size_t size, const char* path, char separator) {
  const char* last = strrchr(path, separator);
  size_t length = last ? static_cast<size_t>(last - path) : 0;
  if (length >= size) return false;
  memcpy(buffer, path, length);
  buffer[length] = '\0';
  return true;
}
