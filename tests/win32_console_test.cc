// The Win32 console keys, paging and prompts under Wine's console, driven
// through a real pseudo-terminal: Wine turns the terminal into a Win32
// console, with the keys typed at it as console input events.
//
// What Wine 8 cannot be made to do from a terminal is left to the POSIX
// terminal tests: Ctrl-C never reaches the console as a key (the terminal's
// signal keys stay on, and a Ctrl-C byte read by the console ends its input),
// a poll sees no key before something has first read from the console, and
// there are no mouse, focus or window events.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/pty.h"

extern char** environ;

namespace {

using ptytest::count_of;
using ptytest::Launch;
using ptytest::printable;
using ptytest::PtyProcess;

// The whole environment, with Wine's own messages off.
std::vector<std::string> wine_environment(const std::string& nomyx = "") {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    if (strncmp(*entry, "WINEDEBUG=", 10) != 0 && strncmp(*entry, "NOMYX=", 6) != 0)
      env.push_back(*entry);
  }
  env.push_back("WINEDEBUG=-all");
  if (!nomyx.empty()) env.push_back("NOMYX=" + nomyx);
  return env;
}

Launch under_wine(const char* program, std::vector<std::string> args,
                  const std::string& nomyx = "") {
  Launch launch;
  launch.args = {WINE_PROGRAM, program};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.env = wine_environment(nomyx);
  return launch;
}

// A fixture directory as NOMYX gives it to a Win32 program.
std::string fixture(const char* name) {
  std::string path = std::string("Z:") + NOMYX_FIXTURES + "/" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Wine's console draws the screen with control sequences of its own, and
// moves the cursor over blank cells: the text it shows, with those moves as
// blanks, without the other sequences and without carriage returns.
std::string screen_text(const std::string& output) {
  std::string text;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      int count = 0;
      for (i += 2; i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7e); ++i)
        if (output[i] >= '0' && output[i] <= '9') count = count * 10 + output[i] - '0';
      if (i < output.size() && output[i] == 'C') text.append(count > 0 ? count : 1, ' ');
      continue;
    }
    if (output[i] != '\r') text += output[i];
  }
  return text;
}

// Waits until the screen shows text at least `times` times.
bool shows(PtyProcess& p, const std::string& text, int times = 1) {
  return p.wait_until([&] { return count_of(screen_text(p.output()), text) >= times; });
}

// Wine's console takes the terminal over (no echo, no line editing) when the
// program first reads from it; a key typed before that would be echoed by the
// terminal itself.
bool console_reads(PtyProcess& p) {
  return p.wait_until([&] { return !(p.settings().c_lflag & (ICANON | ECHO)); });
}

#define ASSERT_STARTED(p) ASSERT_EQ((p).error(), "")
#define ASSERT_CONSOLE_READS(p) ASSERT_TRUE(console_reads(p)) << printable((p).output())
#define ASSERT_SHOWS(p, ...) \
  ASSERT_TRUE(shows((p), __VA_ARGS__)) << printable(screen_text((p).output()))
#define ASSERT_EXITS(p, expected)                                                 \
  do {                                                                            \
    int status_ = -1;                                                             \
    ASSERT_TRUE((p).wait_exit(&status_)) << printable(screen_text((p).output())); \
    EXPECT_EQ(status_, expected);                                                 \
  } while (0)

struct KeyCase {
  const char* name;
  std::string bytes;  // what the terminal sends for the key
  std::vector<int> codes;
};

// Wine's console reports no key as a grey key, so every extended key but F11
// and F12 leads with 0. Shift, Ctrl and Alt come as key events of their own
// around the key, and every key press is followed by its release: all of them
// are skipped.
TEST(Win32ConsoleKeys, EachKeyGivesItsCodes) {
  const KeyCase cases[] = {
      {"letter", "a", {97}},
      {"capital letter, after a lone Shift", "A", {65}},
      {"Enter", "\r", {13}},
      {"Escape alone", "\x1b", {27}},
      {"Up", "\x1b[A", {0, 72}},
      {"Delete", "\x1b[3~", {0, 83}},
      {"F1", "\x1bOP", {0, 59}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F12", "\x1b[24~", {224, 134}},
      {"Shift-F1", "\x1b[1;2P", {0, 84}},
      {"Ctrl-Up, after a lone Ctrl", "\x1b[1;5A", {0, 141}},
      {"Alt-x, after a lone Alt", "\x1bx", {120}},
  };
  PtyProcess p(under_wine(KEYPROBE_EXE, {}));
  ASSERT_STARTED(p);
  std::string expected;
  int reads = 0;
  for (const KeyCase& key : cases) {
    SCOPED_TRACE(key.name);
    ASSERT_SHOWS(p, "ready\n", ++reads);
    ASSERT_CONSOLE_READS(p);
    p.send(key.bytes);
    for (size_t i = 0; i < key.codes.size(); ++i) {
      if (i > 0) ++reads;
      expected += "ready\n" + std::to_string(key.codes[i]) + "\n";
    }
  }
  ASSERT_SHOWS(p, "ready\n", ++reads);
  p.send("q");
  ASSERT_EXITS(p, 0);
  EXPECT_EQ(screen_text(p.output()), expected + "ready\n113\n");
}

// The waiting test never blocks and takes nothing: "w0" shows with no key
// typed, and the key it then sees is still there for the read. A pending
// second code counts as waiting.
TEST(Win32ConsoleKeys, WaitingNeverBlocksAndTakesNothing) {
  PtyProcess p(under_wine(KEYPROBE_EXE, {"read-then-waiting"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, "ready\n");
  ASSERT_CONSOLE_READS(p);
  p.send("z");
  ASSERT_SHOWS(p, "w0\n");
  p.send("a");
  ASSERT_SHOWS(p, "w0\n", 2);
  p.send("\x1b[A");
  ASSERT_SHOWS(p, "w0\n", 3);
  p.send("q");
  ASSERT_EXITS(p, 0);
  EXPECT_EQ(screen_text(p.output()), "ready\n122\nw0\n97\nw0\n0\nw1\n72\nw0\n113\n");
}

// Paging with -m in a console of 25 rows: eleven-column records stop before
// records 3, 5 and 7. Up at the first prompt is no quit key, and its second
// code answers the second prompt at once; Escape at the third ends the scan.
TEST(Win32ConsolePaging, ArrowKeyGoesOnAndEscapeQuits) {
  PtyProcess p(under_wine(NOMYX_EXE, {"-m", "hit"}, fixture("pty_paging11")));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, "continue-----");
  ASSERT_CONSOLE_READS(p);
  p.send("\x1b[A");
  ASSERT_SHOWS(p, "continue-----", 3);
  p.send("\x1b");
  ASSERT_EXITS(p, 1);
  std::string screen = screen_text(p.output());
  EXPECT_NE(screen.find("Hit6-11"), std::string::npos) << printable(screen);
  EXPECT_EQ(screen.find("Hit7-1"), std::string::npos) << printable(screen);
  EXPECT_NE(screen.find("QUIT\n"), std::string::npos) << printable(screen);
}

// The command line is typed at the console, and the quit prompt at the end
// waits for a key.
TEST(Win32ConsoleInteractive, TypedCommandThenQuitPrompt) {
  PtyProcess p(under_wine(NOMYX_EXE, {"-i"}, fixture("pty_small")));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, "command-line:");
  ASSERT_CONSOLE_READS(p);
  p.send("bee.b\r");
  ASSERT_SHOWS(p, "quit-----");
  p.send("x");
  ASSERT_EXITS(p, 1);
  std::string screen = screen_text(p.output());
  EXPECT_NE(screen.find("Bee.B"), std::string::npos) << printable(screen);
  EXPECT_NE(screen.find("[1 3]"), std::string::npos) << printable(screen);
}

}  // namespace
