// Decodes the bytes a terminal sends for one key press into the key codes of
// a console: plain characters, UTF-8 characters, and the escape sequences of
// cursor, editing and function keys. Pure: bytes in, key codes out; the
// reader that waits for the bytes lives in keys_posix.cc.
#ifndef NOMYX_PLATFORM_KEY_DECODER_H_
#define NOMYX_PLATFORM_KEY_DECODER_H_

// Lead codes of keys without a character; the second code follows them.
const int kLeadFunctionKey = 0;    // F1 to F10
const int kLeadExtendedKey = 224;  // cursor and editing keys, F11, F12, unknown sequences
const int kNoSecondCode = -1;
const int kEscapeKey = 27;

// The longest sequence taken as one key: an escape sequence still open after
// this many bytes ends there, as an unknown key.
const int kKeyBytesMax = 32;

struct DecodedKey {
  int code;    // 0 to 255
  int second;  // the second code of an extended key, or kNoSecondCode
};

// Decodes the key at the start of bytes[0 .. count), count at least 1.
// Returns how many bytes the key takes, and fills *key. Returns 0, with *key
// untouched, while the bytes so far may still grow into a longer key and
// more_may_come is set: the caller then waits a short while for another byte
// and calls again with it, or with more_may_come clear when none came. With
// more_may_come clear the result is never 0.
//
// Escape alone gives 27; an escape sequence is one key with a lead code and a
// second code (an unknown one: lead 224, second 0); a UTF-8 character is one
// key, its code when it is at most 255, else "?"; every other byte is a key
// of its own.
int decode_key(const unsigned char* bytes, int count, bool more_may_come, DecodedKey* key);

#endif  // NOMYX_PLATFORM_KEY_DECODER_H_
