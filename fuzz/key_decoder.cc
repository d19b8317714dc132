// The key decoder: every key it gives obeys the rules of key codes, a key is
// never given before its last byte, and a reader that gets the bytes one at
// a time into a buffer of kKeyBytesMax bytes sees the same keys as one that
// has them all at once.
#include "platform/key_decoder.h"

#include <cstdint>
#include <vector>

#include "reference.h"

namespace {

struct Key {
  int code;
  int second;
  bool operator==(const Key& other) const { return code == other.code && second == other.second; }
};

// Every key, with all the bytes there from the start.
std::vector<Key> decode_all(const uint8_t* data, size_t size) {
  std::vector<Key> keys;
  size_t at = 0;
  while (at < size) {
    const unsigned char* bytes = data + at;
    int left = static_cast<int>(size - at);
    DecodedKey key;
    int used = decode_key(bytes, left, false, &key);
    REF_CHECK(used >= 1 && used <= left && used <= kKeyBytesMax);
    REF_CHECK(key.code >= 0 && key.code <= 255);
    if (key.second != kNoSecondCode) {
      REF_CHECK(key.second >= 0 && key.second <= 255);
      REF_CHECK(key.code == kLeadFunctionKey || key.code == kLeadExtendedKey);
      REF_CHECK(bytes[0] == 27 && used >= 2);
    }
    // Only Escape alone gives 27, and only Ctrl-C gives 3.
    if (key.code == kEscapeKey) REF_CHECK(bytes[0] == 27 && used == 1);
    if (key.code == 3) REF_CHECK(bytes[0] == 3 && used == 1);
    // Not decided before its last byte; with that byte or any after it
    // decided at once, the same way.
    DecodedKey again;
    for (int count = 1; count < used; ++count)
      REF_CHECK(decode_key(bytes, count, true, &again) == 0);
    int more = decode_key(bytes, used, true, &again);
    REF_CHECK(more == 0 || more == used);
    for (int count = used; count <= left && count <= used + 2; ++count) {
      REF_CHECK(decode_key(bytes, count, count > used, &again) == used);
      REF_CHECK(again.code == key.code && again.second == key.second);
    }
    keys.push_back({key.code, key.second});
    at += used;
  }
  return keys;
}

// Every key, as the terminal reader gets them: a byte at a time into its
// buffer, deciding as soon as the decoder can.
std::vector<Key> decode_as_read(const uint8_t* data, size_t size) {
  std::vector<Key> keys;
  unsigned char ahead[kKeyBytesMax];
  int count = 0;
  size_t next = 0;
  for (;;) {
    if (count == 0) {
      if (next == size) return keys;
      ahead[count++] = data[next++];
    }
    DecodedKey key;
    int used;
    while ((used = decode_key(ahead, count, count < kKeyBytesMax, &key)) == 0) {
      if (next == size) {
        used = decode_key(ahead, count, false, &key);
        break;
      }
      ahead[count++] = data[next++];
    }
    REF_CHECK(used >= 1 && used <= count);
    keys.push_back({key.code, key.second});
    count -= used;
    for (int i = 0; i < count; ++i) ahead[i] = ahead[i + used];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  REF_CHECK(decode_all(data, size) == decode_as_read(data, size));
  return 0;
}
