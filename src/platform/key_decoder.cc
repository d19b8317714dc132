#include "platform/key_decoder.h"

namespace {

// How a sequence ends: a letter finishes an ESC [ (CSI) or ESC O (SS3)
// sequence whatever parameters came before it; "~" finishes a CSI sequence
// whose first parameter names the key; ESC [ [ and a letter is the Linux
// console's F1 to F5.
enum Form { kLetter, kTilde, kLinuxConsole };

struct KeySequence {
  Form form;
  char final_byte;
  int parameter;  // the first parameter, for kTilde
  int lead;
  int second;
};

const KeySequence kKeySequences[] = {
    {kLetter, 'A', 0, kLeadExtendedKey, 72},        // Up
    {kLetter, 'B', 0, kLeadExtendedKey, 80},        // Down
    {kLetter, 'C', 0, kLeadExtendedKey, 77},        // Right
    {kLetter, 'D', 0, kLeadExtendedKey, 75},        // Left
    {kLetter, 'H', 0, kLeadExtendedKey, 71},        // Home
    {kLetter, 'F', 0, kLeadExtendedKey, 79},        // End
    {kLetter, 'P', 0, kLeadFunctionKey, 59},        // F1
    {kLetter, 'Q', 0, kLeadFunctionKey, 60},        // F2
    {kLetter, 'R', 0, kLeadFunctionKey, 61},        // F3
    {kLetter, 'S', 0, kLeadFunctionKey, 62},        // F4
    {kTilde, '~', 1, kLeadExtendedKey, 71},         // Home
    {kTilde, '~', 7, kLeadExtendedKey, 71},         // Home (rxvt)
    {kTilde, '~', 4, kLeadExtendedKey, 79},         // End
    {kTilde, '~', 8, kLeadExtendedKey, 79},         // End (rxvt)
    {kTilde, '~', 2, kLeadExtendedKey, 82},         // Insert
    {kTilde, '~', 3, kLeadExtendedKey, 83},         // Delete
    {kTilde, '~', 5, kLeadExtendedKey, 73},         // PgUp
    {kTilde, '~', 6, kLeadExtendedKey, 81},         // PgDn
    {kTilde, '~', 11, kLeadFunctionKey, 59},        // F1 (rxvt)
    {kTilde, '~', 12, kLeadFunctionKey, 60},        // F2
    {kTilde, '~', 13, kLeadFunctionKey, 61},        // F3
    {kTilde, '~', 14, kLeadFunctionKey, 62},        // F4
    {kTilde, '~', 15, kLeadFunctionKey, 63},        // F5
    {kTilde, '~', 17, kLeadFunctionKey, 64},        // F6
    {kTilde, '~', 18, kLeadFunctionKey, 65},        // F7
    {kTilde, '~', 19, kLeadFunctionKey, 66},        // F8
    {kTilde, '~', 20, kLeadFunctionKey, 67},        // F9
    {kTilde, '~', 21, kLeadFunctionKey, 68},        // F10
    {kTilde, '~', 23, kLeadExtendedKey, 133},       // F11
    {kTilde, '~', 24, kLeadExtendedKey, 134},       // F12
    {kLinuxConsole, 'A', 0, kLeadFunctionKey, 59},  // F1
    {kLinuxConsole, 'B', 0, kLeadFunctionKey, 60},  // F2
    {kLinuxConsole, 'C', 0, kLeadFunctionKey, 61},  // F3
    {kLinuxConsole, 'D', 0, kLeadFunctionKey, 62},  // F4
    {kLinuxConsole, 'E', 0, kLeadFunctionKey, 63},  // F5
};

const unsigned char kEscape = 27;
const int kNeedMore = 0;

bool is_final_byte(unsigned char c) {
  return c >= 0x40 && c <= 0x7e;
}

bool is_parameter_byte(unsigned char c) {
  return c >= 0x20 && c <= 0x3f;
}

int give(DecodedKey* key, int code, int second, int length) {
  key->code = code;
  key->second = second;
  return length;
}

// The key of a complete sequence, or an unknown key.
int give_sequence(DecodedKey* key, Form form, unsigned char final_byte, int parameter, int length) {
  for (const KeySequence& known : kKeySequences) {
    if (known.form == form && known.final_byte == final_byte &&
        (form != kTilde || known.parameter == parameter))
      return give(key, known.lead, known.second, length);
  }
  return give(key, kLeadExtendedKey, 0, length);
}

int give_unknown(DecodedKey* key, int length) {
  return give(key, kLeadExtendedKey, 0, length);
}

// A character of several UTF-8 bytes. One that breaks off (a byte that does
// not continue it, or no byte in time) is a key of its lead byte, and the
// breaking byte starts the next key. An overlong form is no character.
int decode_utf8(const unsigned char* bytes, int count, bool more_may_come, DecodedKey* key) {
  int lead = bytes[0];
  int continuation = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
  static const int kSmallest[] = {0, 0x80, 0x800, 0x10000};
  int code = lead & (0x3f >> continuation);
  for (int i = 1; i <= continuation; ++i) {
    if (i == count) return more_may_come ? kNeedMore : give(key, lead, kNoSecondCode, i);
    if ((bytes[i] & 0xc0) != 0x80) return give(key, lead, kNoSecondCode, i);
    code = code << 6 | (bytes[i] & 0x3f);
  }
  bool character = code >= kSmallest[continuation] && code <= 255;
  return give(key, character ? code : '?', kNoSecondCode, continuation + 1);
}

// ESC [ and what follows it.
int decode_csi(const unsigned char* bytes, int count, bool more_may_come, DecodedKey* key) {
  if (count == 2) return more_may_come ? kNeedMore : give_unknown(key, 2);
  if (bytes[2] == '[') {
    if (count == 3) return more_may_come ? kNeedMore : give_unknown(key, 3);
    return give_sequence(key, kLinuxConsole, bytes[3], 0, 4);
  }
  int number = 0;
  int modifier = 0;  // the second parameter: 1 plus 1 for Shift, 2 for Alt, 4 for Ctrl
  int parameter = 0;
  int i = 2;
  for (; i < count && i < kKeyBytesMax && is_parameter_byte(bytes[i]); ++i) {
    unsigned char c = bytes[i];
    int* value = parameter == 0 ? &number : parameter == 1 ? &modifier : nullptr;
    if (c >= '0' && c <= '9' && value && *value < 1000) *value = *value * 10 + c - '0';
    if (c == ';') ++parameter;
  }
  if (i == kKeyBytesMax) return give_unknown(key, i);
  if (i == count) return more_may_come ? kNeedMore : give_unknown(key, i);
  // A byte that cannot end a sequence breaks it off and starts the next key.
  if (!is_final_byte(bytes[i])) return give_unknown(key, i);
  // Ctrl-Left and Ctrl-Right move by word: the Win32 console's codes.
  if ((bytes[i] == 'D' || bytes[i] == 'C') && modifier > 1 && ((modifier - 1) & 4))
    return give(key, kLeadExtendedKey, bytes[i] == 'D' ? 115 : 116, i + 1);
  return give_sequence(key, bytes[i] == '~' ? kTilde : kLetter, bytes[i], number, i + 1);
}

// ESC O and one byte: the keypad and F1 to F4 in application mode.
int decode_ss3(const unsigned char* bytes, int count, bool more_may_come, DecodedKey* key) {
  if (count == 2) return more_may_come ? kNeedMore : give_unknown(key, 2);
  if (!is_final_byte(bytes[2])) return give_unknown(key, 2);
  if (bytes[2] == '~') return give_unknown(key, 3);
  if (bytes[2] == 'd' || bytes[2] == 'c')  // rxvt's Ctrl-Left and Ctrl-Right
    return give(key, kLeadExtendedKey, bytes[2] == 'd' ? 115 : 116, 3);
  return give_sequence(key, kLetter, bytes[2], 0, 3);
}

}  // namespace

int decode_key(const unsigned char* bytes, int count, bool more_may_come, DecodedKey* key) {
  unsigned char first = bytes[0];
  if (first >= 0xc2 && first <= 0xf4) return decode_utf8(bytes, count, more_may_come, key);
  if (first != kEscape) return give(key, first, kNoSecondCode, 1);
  if (count == 1) return more_may_come ? kNeedMore : give(key, kEscapeKey, kNoSecondCode, 1);
  switch (bytes[1]) {
    case kEscape:  // two Escapes: the first stands alone
      return give(key, kEscapeKey, kNoSecondCode, 1);
    case '[':
      return decode_csi(bytes, count, more_may_come, key);
    case 'O':
      return decode_ss3(bytes, count, more_may_come, key);
    default:  // Alt and a key: one unknown key
      return give_unknown(key, 2);
  }
}
