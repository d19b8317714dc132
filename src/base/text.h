// Small text helpers shared by every module.
#ifndef NOMYX_BASE_TEXT_H_
#define NOMYX_BASE_TEXT_H_

#include <cstddef>

// Folds one byte to capitals: only a to z change; bytes 128 to 255 and every
// other byte stay as they are, whatever the locale.
inline unsigned char fold_char(unsigned char c) {
  return static_cast<unsigned char>(c - 'a') < 26 ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Folds one byte to small letters: only A to Z change.
inline unsigned char fold_small(unsigned char c) {
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Folds a text in place.
void fold_to_capitals(char* text);

// Copies text into a buffer of size bytes. Returns false, leaving the buffer
// untouched, when text does not fit.
bool copy_if_fits(char* buffer, size_t size, const char* text);

// Copies the directory part of path, everything before its last separator
// (empty when it has none), into a buffer of size bytes. Returns false,
// leaving the buffer untouched, when it does not fit.
bool copy_directory_part(char* buffer, size_t size, const char* path, char separator);

#endif  // NOMYX_BASE_TEXT_H_
