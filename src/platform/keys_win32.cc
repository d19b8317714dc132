// Win32 console: key input from the console itself (CONIN$), and the height of
// the console window on standard output.
//
// The console's input mode is changed only for the length of one read_key:
// processed input goes off so that Ctrl-C arrives as 3, and the mode found
// comes back before the key is returned. Everywhere else Ctrl-C keeps its
// default meaning and ends the program.
#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace {

HANDLE g_input = INVALID_HANDLE_VALUE;
bool g_input_tried = false;
int g_pending = -1;  // second code of an extended key

// Second codes of the extended keys, alone and with Shift, Ctrl or Alt: the
// keyboard's scan code of the key, and the extended codes of the PC keyboard
// with Ctrl or Alt, as console programs have always been given them.
struct ExtendedKey {
  WORD virtual_key;
  unsigned char plain, shift, ctrl, alt;
};

const ExtendedKey kExtendedKeys[] = {
    {VK_F1, 59, 84, 94, 104},      {VK_F2, 60, 85, 95, 105},     {VK_F3, 61, 86, 96, 106},
    {VK_F4, 62, 87, 97, 107},      {VK_F5, 63, 88, 98, 108},     {VK_F6, 64, 89, 99, 109},
    {VK_F7, 65, 90, 100, 110},     {VK_F8, 66, 91, 101, 111},    {VK_F9, 67, 92, 102, 112},
    {VK_F10, 68, 93, 103, 113},    {VK_F11, 133, 135, 137, 139}, {VK_F12, 134, 136, 138, 140},
    {VK_HOME, 71, 71, 119, 151},   {VK_UP, 72, 72, 141, 152},    {VK_PRIOR, 73, 73, 132, 153},
    {VK_LEFT, 75, 75, 115, 155},   {VK_RIGHT, 77, 77, 116, 157}, {VK_END, 79, 79, 117, 159},
    {VK_DOWN, 80, 80, 145, 160},   {VK_NEXT, 81, 81, 118, 161},  {VK_INSERT, 82, 82, 146, 162},
    {VK_DELETE, 83, 83, 147, 163},
};

// Opens the console's input on first use. False when there is none.
bool console_input() {
  if (!g_input_tried) {
    g_input_tried = true;
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode;
    if (input != INVALID_HANDLE_VALUE && !GetConsoleMode(input, &mode)) {
      CloseHandle(input);
      input = INVALID_HANDLE_VALUE;
    }
    g_input = input;
  }
  return g_input != INVALID_HANDLE_VALUE;
}

// The code an input event gives: a character's code, or the lead code of an
// extended key with its second code in *second. -1 for an event that is no
// key press: releases, mouse, focus, window and menu events, and keys without
// a character that are no extended keys (Shift, Ctrl or Alt alone, Caps Lock).
int key_code(const INPUT_RECORD& record, int* second) {
  *second = -1;
  if (record.EventType != KEY_EVENT) return -1;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) return -1;
  unsigned char character = static_cast<unsigned char>(key.uChar.AsciiChar);
  if (character != 0) return character;
  if (key.wVirtualKeyCode == VK_ESCAPE) return 27;  // some consoles leave its character out
  for (const ExtendedKey& extended : kExtendedKeys) {
    if (extended.virtual_key != key.wVirtualKeyCode) continue;
    DWORD state = key.dwControlKeyState;
    if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) {
      *second = extended.alt;
    } else if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) {
      *second = extended.ctrl;
    } else if (state & SHIFT_PRESSED) {
      *second = extended.shift;
    } else {
      *second = extended.plain;
    }
    // F1 to F10 and the keypad's keys lead with 0, the grey keys and F11 and
    // F12 with 224.
    bool function_key = key.wVirtualKeyCode >= VK_F1 && key.wVirtualKeyCode <= VK_F10;
    bool grey = (state & ENHANCED_KEY) || key.wVirtualKeyCode >= VK_F11;
    return !function_key && grey ? 224 : 0;
  }
  return -1;
}

}  // namespace

bool plat_key_waiting() {
  if (g_pending >= 0) return true;
  if (!console_input()) return false;
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(g_input, &count) || count == 0) return false;
  // Only looks: whatever is there stays for read_key.
  static std::vector<INPUT_RECORD> records;
  if (records.size() < count) records.resize(count);
  DWORD got = 0;
  if (!PeekConsoleInputA(g_input, records.data(), count, &got)) return false;
  int second;
  for (DWORD i = 0; i < got; ++i)
    if (key_code(records[i], &second) >= 0) return true;
  return false;
}

int plat_read_key() {
  if (g_pending >= 0) {
    int code = g_pending;
    g_pending = -1;
    return code;
  }
  if (!console_input()) return -1;
  DWORD saved;
  if (!GetConsoleMode(g_input, &saved)) return -1;
  SetConsoleMode(g_input, saved & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                    ENABLE_VIRTUAL_TERMINAL_INPUT));
  int code = -1;
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputA(g_input, &record, 1, &got) || got != 1) break;  // the console is gone
    int second;
    int key = key_code(record, &second);
    if (key >= 0) {
      code = key;
      g_pending = second;
      break;
    }
  }
  SetConsoleMode(g_input, saved);
  return code;
}

int plat_console_height() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE || output == nullptr) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top;
}

// The Win32 console edits the typed line itself.
bool plat_line_begin() {
  return false;
}
void plat_line_end() {}
LineEvent plat_line_read(TypedKey*) {
  return kLineClosed;
}
void plat_line_write(const char*, size_t) {}
int plat_line_columns() {
  return 80;
}
