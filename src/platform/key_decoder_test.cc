#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The codes a reader gives for bytes that have all arrived, one key after
// another: each key's code, then its second code if it has one.
std::vector<int> codes_of(const std::string& bytes) {
  std::vector<int> codes;
  const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes.data());
  int left = static_cast<int>(bytes.size());
  while (left > 0) {
    DecodedKey key;
    int used = decode_key(at, left, false, &key);
    if (used < 1 || used > left) {
      ADD_FAILURE() << "took " << used << " of " << left << " bytes";
      break;
    }
    codes.push_back(key.code);
    if (key.second != kNoSecondCode) codes.push_back(key.second);
    at += used;
    left -= used;
  }
  return codes;
}

TEST(DecodeKey, KeysAndTheirCodes) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
  } cases[] = {
      {"letter", "a", {97}},
      {"Enter", "\r", {13}},
      {"Ctrl-C", "\x03", {3}},
      {"Escape alone", "\x1b", {27}},
      {"two Escapes", "\x1b\x1b", {27, 27}},
      {"Up", "\x1b[A", {224, 72}},
      {"Down", "\x1b[B", {224, 80}},
      {"Right", "\x1b[C", {224, 77}},
      {"Left", "\x1b[D", {224, 75}},
      {"Home CSI H", "\x1b[H", {224, 71}},
      {"Home 1~", "\x1b[1~", {224, 71}},
      {"Home 7~", "\x1b[7~", {224, 71}},
      {"End CSI F", "\x1b[F", {224, 79}},
      {"End 4~", "\x1b[4~", {224, 79}},
      {"End 8~", "\x1b[8~", {224, 79}},
      {"PgUp", "\x1b[5~", {224, 73}},
      {"PgDn", "\x1b[6~", {224, 81}},
      {"Insert", "\x1b[2~", {224, 82}},
      {"Delete", "\x1b[3~", {224, 83}},
      {"F1 SS3", "\x1bOP", {0, 59}},
      {"F4 SS3", "\x1bOS", {0, 62}},
      {"F1 11~", "\x1b[11~", {0, 59}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F10", "\x1b[21~", {0, 68}},
      {"F11", "\x1b[23~", {224, 133}},
      {"F12", "\x1b[24~", {224, 134}},
      {"F1 Linux console", "\x1b[[A", {0, 59}},
      {"F5 Linux console", "\x1b[[E", {0, 63}},
      {"Ctrl-Up", "\x1b[1;5A", {224, 72}},
      // Ctrl-Left and Ctrl-Right (xterm, and rxvt) have codes of their own.
      {"Ctrl-Left", "\x1b[1;5D", {224, 115}},
      {"Ctrl-Right", "\x1b[1;5C", {224, 116}},
      {"Ctrl-Shift-Left", "\x1b[1;6D", {224, 115}},
      {"Alt-Left", "\x1b[1;3D", {224, 75}},
      {"Ctrl-Left rxvt", "\x1bOd", {224, 115}},
      {"Ctrl-Right rxvt", "\x1bOc", {224, 116}},
      {"Shift-F1", "\x1b[1;2P", {0, 59}},
      {"Ctrl-Delete", "\x1b[3;5~", {224, 83}},
      {"Up SS3", "\x1bOA", {224, 72}},
      // Unknown sequences are consumed whole: the next key is the "z" after them.
      {"unknown CSI", "\x1b[99~z", {224, 0, 122}},
      {"unknown CSI letter", "\x1b[Zz", {224, 0, 122}},
      {"unknown Linux console", "\x1b[[Zz", {224, 0, 122}},
      {"unknown SS3", "\x1bO~z", {224, 0, 122}},
      {"Alt-x", "\x1bxz", {224, 0, 122}},
      // A byte that cannot go on a sequence breaks it off and is a key itself.
      {"CSI broken off", "\x1b[1\x7f", {224, 0, 127}},
      {"SS3 broken off", "\x1bO\x01", {224, 0, 1}},
      {"Escape then CSI", "\x1b\x1b[A", {27, 224, 72}},
      {"CSI arrived in part", "\x1b[", {224, 0}},
      {"UTF-8 Latin-1", "\xc3\xa9", {233}},
      {"UTF-8 above Latin-1", "\xe2\x82\xac", {63}},
      {"UTF-8 four bytes", "\xf0\x9f\x98\x80", {63}},
      {"UTF-8 broken off", "\xe2\x82z", {226, 122}},
      {"UTF-8 lead alone", "\xc3", {195}},
      {"stray continuation byte", "\x80", {128}},
      {"byte that leads nothing", "\xff", {255}},
      // An overlong form of Escape or Ctrl-C is no character and no quit key.
      {"overlong Escape", "\xe0\x80\x9b", {63}},
      {"overlong Ctrl-C", "\xf0\x80\x80\x83", {63}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.codes, codes_of(c.bytes)) << c.name;
}

// While more bytes may come, a key that may still grow waits for them; a key
// that cannot grow is given at once.
TEST(DecodeKey, WaitsOnlyWhileTheKeyMayGrow) {
  const struct {
    std::string bytes;
    int used;  // 0: waits for more
  } cases[] = {
      {"\x1b", 0},    {"\x1b[", 0},    {"\x1b[1", 0},   {"\x1b[1;5", 0},
      {"\x1b[[", 0},  {"\x1bO", 0},    {"\xc3", 0},     {"\xe2\x82", 0},
      {"a", 1},       {"\x1b\x1b", 1}, {"\x1bx", 2},    {"\x1b[A", 3},
      {"\x1b[5~", 4}, {"\x1b[[A", 4},  {"\xc3\xa9", 2}, {"\xe2z", 1},
  };
  for (const auto& c : cases) {
    DecodedKey key{-5, -5};
    EXPECT_EQ(c.used, decode_key(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 static_cast<int>(c.bytes.size()), true, &key))
        << ::testing::PrintToString(c.bytes);
  }
}

// A sequence that never ends is cut at kKeyBytesMax bytes.
TEST(DecodeKey, EndlessSequenceEndsAtTheLimit) {
  std::string bytes = "\x1b[" + std::string(100, '1');
  DecodedKey key;
  EXPECT_EQ(kKeyBytesMax, decode_key(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()), true, &key));
  EXPECT_EQ(kLeadExtendedKey, key.code);
  EXPECT_EQ(0, key.second);
}

}  // namespace
