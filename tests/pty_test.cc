// Terminal behaviour: key decoding, prompts, paging, quit keys and the
// restoration of the terminal, each through a real pseudo-terminal.
#include "support/pty.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ptytest::count_of;
using ptytest::describe;
using ptytest::in_key_mode;
using ptytest::in_raw_mode;
using ptytest::Launch;
using ptytest::printable;
using ptytest::PtyProcess;

const std::string kCommandPrompt = "Enter Nomyx command-line: ";
const std::string kQuitPrompt = "-----Press any key to quit-----\r";
const std::string kQuitEraser = std::string(33, ' ') + "\r";
const std::string kPagePrompt = "-----Press any key to continue-----\r";
const std::string kPageEraser = std::string(35, ' ') + "\r";
const std::string kPage = kPagePrompt + kPageEraser;
const std::string kClearLine = "\r" + std::string(14, ' ') + "\r";
const std::string kQuitNotice = "\rQUIT\n";

const std::string kUp = "\x1b[A";

std::string fixture(const char* name) {
  return std::string(NOMYX_FIXTURES) + "/" + name;
}

Launch nomyx(const std::string& directory, std::vector<std::string> args,
             unsigned short rows = 25) {
  Launch launch;
  launch.args.push_back(NOMYX_BINARY);
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.env = {"NOMYX=" + directory};
  launch.rows = rows;
  return launch;
}

Launch keyprobe(const char* mode = nullptr) {
  Launch launch;
  launch.args.push_back(KEYPROBE_BINARY);
  if (mode) launch.args.push_back(mode);
  return launch;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The paging fixtures title their columns Prod01, Prod02, ... and the i-th
// matching line holds "Hit<i>-<column>" in each column.
std::string title(int column) {
  char text[16];
  snprintf(text, sizeof text, "Prod%02d", column);
  return text;
}

std::string hit_line(int record, int columns) {
  std::string line = "|";
  for (int c = 1; c <= columns; ++c)
    line += "Hit" + std::to_string(record) + "-" + std::to_string(c) + "|";
  return line;
}

// A record as printed: standard output only.
std::string hit_lines(int record, int columns) {
  std::string text = "\n";
  for (int c = 1; c <= columns; ++c)
    text += title(c) + " : Hit" + std::to_string(record) + "-" + std::to_string(c) + "\n";
  return text;
}

// A record as the terminal shows it, after the progress line is cleared.
std::string hit_record(int record, int columns) {
  return kClearLine + hit_lines(record, columns);
}

// A configuration directory made by a test, removed again at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = testing::TempDir() + "nomyx_pty_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

  // Writes NOMYX.CFG with the titles and NOMYX.DAT with the data lines.
  void write_fixture(const std::vector<std::string>& titles, const std::string& data) const {
    std::ofstream config(file("NOMYX.CFG"), std::ios::binary);
    config << "Version: pty generated\n|";
    for (const std::string& t : titles) config << t << "|";
    config << "\n";
    std::ofstream(file("NOMYX.DAT"), std::ios::binary) << data;
  }

 private:
  std::string path_;
};

// Three million one-column lines "|a|": a search for "a" prints every one of
// them, a search for "zzz" none, and either runs long enough to be stopped.
const std::string& big_data_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    std::string data;
    data.reserve(12000000);
    for (int i = 0; i < 3000000; ++i) data += "|a|\n";
    dir.write_fixture({"Only"}, data);
    written = true;
  }
  return dir.path();
}

#define ASSERT_STARTED(p) ASSERT_EQ((p).error(), "")
#define ASSERT_SHOWS(p, ...) ASSERT_TRUE((p).wait_for(__VA_ARGS__)) << printable((p).output())
#define ASSERT_RAW_READ(p)                                                 \
  ASSERT_TRUE((p).wait_until([&] { return in_raw_mode((p).settings()); })) \
      << printable((p).output())
// The line editor reads the typed command line: no echo, no line editing by
// the terminal, signal keys on.
#define ASSERT_LINE_READ(p)                                                \
  ASSERT_TRUE((p).wait_until([&] { return in_key_mode((p).settings()); })) \
      << printable((p).output())
#define ASSERT_EXITS(p, expected)                                    \
  do {                                                               \
    int status_ = -1;                                                \
    ASSERT_TRUE((p).wait_exit(&status_)) << printable((p).output()); \
    EXPECT_EQ(status_, expected);                                    \
  } while (0)
#define EXPECT_TERMINAL_RESTORED(p) \
  EXPECT_EQ(describe((p).settings()), describe((p).initial_settings()))

// ---------------------------------------------------------------------------
// Key reads at a real terminal: each key typed during a read gives these
// codes, then "q". The decoder's own table (key_decoder_test.cc) covers every
// sequence; these cases need the terminal: raw input (Enter, Ctrl-C), the wait
// that tells Escape alone from a sequence, and the bytes of several keys that
// arrive together.

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

void PrintTo(const KeyCase& key, std::ostream* out) {
  *out << key.name;
}

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesCodesAndRestoresTerminal) {
  const KeyCase& key = GetParam();
  PtyProcess p(keyprobe());
  ASSERT_STARTED(p);
  ASSERT_RAW_READ(p);  // Ctrl-C and Enter are only plain keys once the read has begun
  p.send(key.bytes);
  ASSERT_SHOWS(p, "ready\n", 2);  // the first read has taken the whole key
  ASSERT_RAW_READ(p);             // and a later read waits for more
  p.send("q");
  ASSERT_EXITS(p, 0);

  std::string expected;
  std::vector<int> codes = key.codes;
  codes.push_back('q');
  for (int code : codes) expected += "ready\n" + std::to_string(code) + "\n";
  EXPECT_EQ(p.output(), expected);
  EXPECT_TERMINAL_RESTORED(p);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    testing::Values(KeyCase{"Letter", "a", {97}}, KeyCase{"Enter", "\r", {13}},
                    KeyCase{"CtrlC", "\x03", {3}}, KeyCase{"EscapeAlone", "\x1b", {27}},
                    KeyCase{"Up", "\x1b[A", {224, 72}},
                    // Unknown sequences are consumed whole: the next key is the "z" after them.
                    KeyCase{"UnknownCsi", "\x1b[99~z", {224, 0, 122}},
                    KeyCase{"Utf8Latin1", "\xc3\xa9", {233}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The waiting test never blocks and takes nothing: "w0" shows up with no key
// typed, and the key it then sees is still there for the read. A pending
// second code counts as waiting.
TEST(KeyWaiting, NeverBlocksAndConsumesNothing) {
  PtyProcess p(keyprobe("waiting"));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, "w0\n");
  p.send("a");
  ASSERT_SHOWS(p, "w0\n", 2);
  p.send(kUp);
  ASSERT_SHOWS(p, "w0\n", 3);
  p.send("q");
  ASSERT_EXITS(p, 0);
  EXPECT_EQ(p.output(), "w0\n97\nw0\n224\nw1\n72\nw0\n113\n");
  EXPECT_TERMINAL_RESTORED(p);
}

// ---------------------------------------------------------------------------
// Interactive mode: the command line typed at the prompt, then the quit prompt
// that waits for any key.

struct SessionCase {
  const char* name;
  std::string command;
  std::string quit_key;
  int status;
  std::string shown;  // after the prompt and the echoed command line
};

void PrintTo(const SessionCase& session, std::ostream* out) {
  *out << session.name;
}

class InteractiveSession : public testing::TestWithParam<SessionCase> {};

TEST_P(InteractiveSession, RunsTypedCommandThenWaitsAtQuitPrompt) {
  const SessionCase& session = GetParam();
  PtyProcess p(nomyx(fixture("pty_small"), {"-i"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kCommandPrompt);
  ASSERT_LINE_READ(p);
  p.send(session.command + "\r");
  ASSERT_SHOWS(p, kQuitPrompt);
  ASSERT_RAW_READ(p);
  EXPECT_TRUE(ends_with(p.output(), kQuitPrompt)) << printable(p.output());
  p.send(session.quit_key);
  ASSERT_EXITS(p, session.status);
  EXPECT_EQ(p.output(), kCommandPrompt + session.command + "\n" + session.shown);
  EXPECT_TERMINAL_RESTORED(p);
}

INSTANTIATE_TEST_SUITE_P(
    Searches, InteractiveSession,
    testing::Values(
        SessionCase{"Found", "bee.b", "x", 1,
                    "[0 1]\r" + kClearLine + "\nAlpha : Ace.B\nBeta  : Bee.B\nGamma : Cee.B\n" +
                        "[1 3]\n" + kQuitPrompt + kQuitEraser + kClearLine},
        // An arrow key is no quit key, but its lead code ends the wait.
        SessionCase{"NothingFoundArrowKey", "zzz", kUp, 0,
                    "[0 1]\r[0 3]\n" + kQuitPrompt + kQuitEraser + kClearLine},
        SessionCase{"FoundEscape", "bee.b", "\x1b", 1,
                    "[0 1]\r" + kClearLine + "\nAlpha : Ace.B\nBeta  : Bee.B\nGamma : Cee.B\n" +
                        "[1 3]\n" + kQuitPrompt + kQuitEraser + kClearLine}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST(InteractiveListing, WaitsAtQuitPromptAfterListing) {
  PtyProcess p(nomyx(fixture("pty_small"), {"-i"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kCommandPrompt);
  ASSERT_LINE_READ(p);
  p.send("-l\r");
  ASSERT_SHOWS(p, kQuitPrompt);
  ASSERT_RAW_READ(p);
  p.send("x");
  ASSERT_EXITS(p, 0);
  std::string out = p.output();
  EXPECT_NE(out.find("Data/Config file version: pty small 1\n"), std::string::npos)
      << printable(out);
  EXPECT_TRUE(ends_with(out, "Gamma\n" + kQuitPrompt + kQuitEraser + kClearLine)) << printable(out);
}

// An arrow key at a page prompt: its lead code lets the record through, and
// the next page prompt takes the pending second code without waiting. Only
// one key is typed before the third prompt shows.
TEST(PendingSecondCode, TakenAtOnceByNextPagePrompt) {
  PtyProcess p(nomyx(fixture("pty_paging11"), {"-i"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kCommandPrompt);
  ASSERT_LINE_READ(p);
  p.send("hit\r");
  ASSERT_SHOWS(p, kPagePrompt);
  p.send(kUp);
  ASSERT_SHOWS(p, kPagePrompt, 3);
  ASSERT_RAW_READ(p);
  EXPECT_TRUE(ends_with(p.output(), kPagePrompt)) << printable(p.output());
  p.send("x");
  ASSERT_SHOWS(p, kQuitPrompt);
  p.send("x");
  ASSERT_EXITS(p, 1);
  EXPECT_EQ(p.output(), kCommandPrompt + "hit\n[0 1]\r" + hit_record(1, 11) + hit_record(2, 11) +
                            kPage + hit_record(3, 11) + hit_record(4, 11) + kPage +
                            hit_record(5, 11) + hit_record(6, 11) + kPage + hit_record(7, 11) +
                            hit_record(8, 11) + "[8 10]\n" + kQuitPrompt + kQuitEraser +
                            kClearLine);
}

// The same, with the progress poll as the next reader: it takes the pending
// code and writes the page eraser; the next page prompt waits again.
TEST(PendingSecondCode, TakenByProgressPoll) {
  TempDir dir;
  std::string data;
  int record = 0;
  for (int line = 1; line <= 300; ++line) {
    bool hit = line == 2 || line == 3 || line == 4 || line == 280 || line == 290;
    data += (hit ? hit_line(++record, 3) : "|Miss|Miss|Miss|") + "\n";
  }
  dir.write_fixture({title(1), title(2), title(3)}, data);
  // Seven rows: a console height of 6, so two records of three columns a page.
  PtyProcess p(nomyx(dir.path(), {"-m", "hit"}, 7));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kPagePrompt);
  p.send(kUp);
  ASSERT_SHOWS(p, kPagePrompt, 2);
  ASSERT_RAW_READ(p);
  p.send("x");
  ASSERT_EXITS(p, 1);
  EXPECT_EQ(p.output(), "[0 1]\r" + hit_record(1, 3) + hit_record(2, 3) + kPage + hit_record(3, 3) +
                            "[3 268]\r" + kPageEraser + hit_record(4, 3) + kPage +
                            hit_record(5, 3) + "[5 300]\n" + kClearLine);
}

// ---------------------------------------------------------------------------
// The line editor of the typed command line. The line that the search gets
// shows in a message: the product named by -p is unknown, and the message
// names it as typed.

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kDelete = "\x1b[3~";
const std::string kInsert = "\x1b[2~";
const std::string kCtrlLeft = "\x1b[1;5D";
const std::string kEscape = "\x1b";

std::string unknown_product(const std::string& name) {
  return "Nomyx error: Cannot identify product '" + name + "', please respecify.\n";
}

struct EditCase {
  const char* name;
  std::vector<std::string> keys;  // typed one after another
  std::string product;            // what the message names
  unsigned short cols = 80;
  unsigned short resize_to = 0;  // a new width after the first keys
  bool full = false;             // the line is full: no search word can be added
};

void PrintTo(const EditCase& c, std::ostream* out) {
  *out << c.name;
}

class LineEditing : public testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, SearchGetsTheEditedLine) {
  const EditCase& c = GetParam();
  Launch launch = nomyx(fixture("pty_small"), {"-i"});
  launch.cols = c.cols;
  PtyProcess p(launch);
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kCommandPrompt);
  ASSERT_LINE_READ(p);
  for (size_t i = 0; i < c.keys.size(); ++i) {
    p.send(c.keys[i]);
    // Escape alone is told from a sequence by the pause after it.
    if (c.keys[i] == kEscape || (i + 1 < c.keys.size() && c.keys[i + 1] == kEscape)) usleep(200000);
    if (i == 0 && c.resize_to) {
      usleep(100000);
      p.resize(25, c.resize_to);
      usleep(100000);
    }
  }
  // A search word, without which the product would not be looked up.
  p.send(c.full ? "\r" : kEnd + " x\r");
  ASSERT_SHOWS(p, kQuitPrompt);
  ASSERT_RAW_READ(p);  // the quit prompt reads its key as before
  p.send("x");
  ASSERT_EXITS(p, 1);
  std::string out = p.output();
  EXPECT_NE(out.find(unknown_product(c.product)), std::string::npos)
      << printable(out) << "|" << out.size();
  // No key's sequence ever shows as typed text.
  EXPECT_EQ(out.find("[D"), std::string::npos) << printable(out);
  EXPECT_TERMINAL_RESTORED(p);
}

const std::string kA40 = std::string(40, 'a');

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditing,
    testing::Values(
        EditCase{"Plain", {"-p abc"}, "abc"},
        EditCase{"CursorKeysAreNeverText", {"-p ab", "\x1b[A", "\x1b[B", "\x1bOP", "c"}, "abc"},
        EditCase{"LeftThenInsert", {"-p ac", kLeft, "b"}, "abc"},
        EditCase{"HomeAndEnd", {"p ab", kHome, "-", kEnd, "c"}, "abc"},
        EditCase{"CtrlAAndCtrlE", {"p ab", "\x01", "-", "\x05", "c"}, "abc"},
        EditCase{"Backspace", {"-p abXc", kLeft, "\x7f"}, "abc"},
        EditCase{"Delete", {"-p aXbc", "\x01", kRight, kRight, kRight, kRight, kDelete}, "abc"},
        EditCase{"CtrlDInsideTheLine", {"-p aXbc", kLeft, kLeft, kLeft, "\x04"}, "abc"},
        EditCase{"CtrlW", {"-p abc junk", "\x17", "\x7f"}, "abc"},
        EditCase{"CtrlU", {"junk", "\x15", "-p abc"}, "abc"},
        EditCase{"CtrlK", {"-p abcjunk", kLeft, kLeft, kLeft, kLeft, "\x0b"}, "abc"},
        EditCase{"CtrlLeftByWord", {"-p bc", kCtrlLeft, "a"}, "abc"},
        EditCase{"InsertOverwrites", {"-p aXc", kLeft, kLeft, kInsert, "b"}, "abc"},
        EditCase{"EscapeClears", {"junk", kEscape, "-p abc"}, "abc"},
        EditCase{"Utf8CharacterIsOne",
                 {"-p a\xe2\x82\xac"
                  "c",
                  kLeft, kLeft, kDelete, "b"},
                 "abc"},
        // 3 + 40 characters in a window of 30 columns: the line wraps, and the
        // cursor goes back over the wrap.
        EditCase{
            "WideLineWraps", {"-p " + kA40, kHome, kRight, kRight, kRight, "X"}, "X" + kA40, 30},
        EditCase{"WideLineEditedAtTheEnd",
                 {"-p " + kA40, kLeft, "\x7f", "b"},
                 std::string(38, 'a') + "ba",
                 30},
        EditCase{"ResizeInTheMiddle",
                 {"-p " + kA40, kHome, kRight, kRight, kRight, "X", kEnd, "z"},
                 "X" + kA40 + "z",
                 80,
                 20},
        // 993 blanks (trimmed away later) and "-p abc x" make 1001
        // characters: of "def" typed after "abc", "f" is refused.
        EditCase{"LimitRefusesFurtherCharacters",
                 {std::string(993, ' ') + "-p abc x", kLeft, kLeft, "def"},
                 "abcde",
                 80,
                 0,
                 true}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The line that the issue names: "zbo", Left, Left, "X", End, "t" searches
// for "zXbot", and the record holding it is reported.
TEST(LineEditing, TypedKeysSearchForZXbot) {
  TempDir dir;
  dir.write_fixture({"Alpha", "Beta"}, "|W32/Zxbot.A|Zbot|\n|W32/Zbot|Other|\n");
  PtyProcess p(nomyx(dir.path(), {"-i"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kCommandPrompt);
  ASSERT_LINE_READ(p);
  p.send("zbo" + kLeft + kLeft + "X" + kEnd + "t\r");
  ASSERT_SHOWS(p, kQuitPrompt);
  p.send("x");
  ASSERT_EXITS(p, 1);
  std::string out = p.output();
  // Only the line with "zxbot" in it, whatever the case, is found.
  EXPECT_NE(out.find("t\n[0 1]\r" + kClearLine + "\nAlpha : W32/Zxbot.A\nBeta  : Zbot\n[1 2]\n"),
            std::string::npos)
      << printable(out);
  EXPECT_EQ(out.find("[D"), std::string::npos) << printable(out);
}

// Exactly one bell for the one character refused at the limit.
TEST(LineEditing, BellAtTheLimit) {
  PtyProcess p(nomyx(fixture("pty_small"), {"-i"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kCommandPrompt);
  ASSERT_LINE_READ(p);
  p.send(std::string(1003, 'a'));
  p.send("bc");
  p.send("\r");
  ASSERT_SHOWS(p, kQuitPrompt);
  p.send("x");
  ASSERT_EXITS(p, 1);
  std::string out = p.output();
  EXPECT_EQ(count_of(out, "\a"), 2) << printable(out);
  EXPECT_NE(out.find("Nomyx error: Search text is longer"), std::string::npos) << printable(out);
}

// Ctrl-C while the line is typed ends the program by SIGINT, as before; the
// ending signals and a stop restore the terminal too.
TEST(LineEditing, CtrlCAndSignalsRestoreTheTerminal) {
  const struct {
    const char* name;
    int signal_number;  // 0: type Ctrl-C
  } cases[] = {{"Ctrl-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyProcess p(nomyx(fixture("pty_small"), {"-i"}));
    ASSERT_STARTED(p);
    ASSERT_SHOWS(p, kCommandPrompt);
    ASSERT_LINE_READ(p);
    p.send("abc");
    ASSERT_SHOWS(p, "abc");
    if (c.signal_number) {
      p.kill_child(c.signal_number);
    } else {
      p.send("\x03");
    }
    ASSERT_EXITS(p, 128 + (c.signal_number ? c.signal_number : SIGINT));
    EXPECT_TERMINAL_RESTORED(p);
  }
}

TEST(LineEditing, StopAndContinueKeepTheLine) {
  PtyProcess p(nomyx(fixture("pty_small"), {"-i"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kCommandPrompt);
  ASSERT_LINE_READ(p);
  p.send("-p ab");
  ASSERT_SHOWS(p, "-p ab");
  p.kill_child(SIGTSTP);
  ASSERT_TRUE(p.wait_until([&] { return p.stopped(); }));
  EXPECT_TERMINAL_RESTORED(p);
  p.kill_child(SIGCONT);
  ASSERT_TRUE(p.wait_until([&] { return !p.stopped() && in_key_mode(p.settings()); }));
  // The line is drawn again where the cursor stands.
  ASSERT_SHOWS(p, "\r" + kCommandPrompt + "-p ab");
  p.send("c x\r");
  ASSERT_SHOWS(p, kQuitPrompt);
  p.send("x");
  ASSERT_EXITS(p, 1);
  EXPECT_NE(p.output().find(unknown_product("abc")), std::string::npos) << printable(p.output());
  EXPECT_TERMINAL_RESTORED(p);
}

// With standard output in a file, the prompt goes there and the terminal
// shows the line alone; editing works all the same.
TEST(LineEditing, PromptInAFileLineOnTheTerminal) {
  TempDir dir;
  Launch launch = nomyx(fixture("pty_small"), {"-i"});
  launch.stdout_path = dir.file("out.txt");
  PtyProcess p(launch);
  ASSERT_STARTED(p);
  ASSERT_LINE_READ(p);
  p.send("-p ac x" + kCtrlLeft + kLeft + kLeft + "b\r");
  ASSERT_SHOWS(p, unknown_product("abc"));
  ASSERT_RAW_READ(p);  // the end-of-run wait
  p.send("x");
  ASSERT_EXITS(p, 1);
  std::string out = p.output();
  EXPECT_EQ(out.find(kCommandPrompt), std::string::npos) << printable(out);
  EXPECT_NE(out.find(unknown_product("abc")), std::string::npos) << printable(out);
  std::ifstream file(launch.stdout_path, std::ios::binary);
  std::stringstream written;
  written << file.rdbuf();
  EXPECT_EQ(written.str(), kCommandPrompt + kQuitPrompt + kQuitEraser);
  EXPECT_TERMINAL_RESTORED(p);
}

// Standard input from a file is read as it comes, byte for byte, even with a
// terminal at hand: escape sequences and all reach the search.
TEST(LineEditing, RedirectedInputIsReadAsBefore) {
  TempDir dir;
  std::ofstream(dir.file("typed.txt"), std::ios::binary) << "-p ab\x1b[Dc x\r\nignored\n";
  Launch launch = nomyx(fixture("pty_small"), {"-i"});
  launch.stdin_path = dir.file("typed.txt");
  PtyProcess p(launch);
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kQuitPrompt);
  p.send("x");
  ASSERT_EXITS(p, 1);
  EXPECT_NE(p.output().find(unknown_product("ab^[[Dc")), std::string::npos)
      << printable(p.output());
  EXPECT_TERMINAL_RESTORED(p);
}

// ---------------------------------------------------------------------------
// Paging with -m in a window of 25 rows (a console height of 24).

TEST(Paging, ElevenColumnsStopBeforeRecordsThreeFiveSeven) {
  PtyProcess p(nomyx(fixture("pty_paging11"), {"-m", "hit"}));
  ASSERT_STARTED(p);
  for (int prompt = 1; prompt <= 3; ++prompt) {
    ASSERT_SHOWS(p, kPagePrompt, prompt);
    ASSERT_RAW_READ(p);
    EXPECT_TRUE(ends_with(p.output(), kPagePrompt)) << printable(p.output());
    p.send("x");
  }
  ASSERT_EXITS(p, 1);
  EXPECT_EQ(p.output(), "[0 1]\r" + hit_record(1, 11) + hit_record(2, 11) + kPage +
                            hit_record(3, 11) + hit_record(4, 11) + kPage + hit_record(5, 11) +
                            hit_record(6, 11) + kPage + hit_record(7, 11) + hit_record(8, 11) +
                            "[8 10]\n" + kClearLine);
  EXPECT_TERMINAL_RESTORED(p);
}

TEST(Paging, ThirtyColumnsStopOnlyBeforeFirstRecord) {
  PtyProcess p(nomyx(fixture("pty_paging30"), {"-m", "hit"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kPagePrompt);
  ASSERT_RAW_READ(p);
  p.send("x");
  ASSERT_EXITS(p, 1);
  EXPECT_EQ(p.output(), "[0 1]\r" + kPage + hit_record(1, 30) + hit_record(2, 30) +
                            hit_record(3, 30) + "[3 4]\n" + kClearLine);
  EXPECT_TERMINAL_RESTORED(p);
}

// Escape and Ctrl-C at a page prompt both quit: the record at the prompt is
// counted, not printed, and no summary follows.
struct QuitKey {
  const char* name;
  const char* bytes;
};

void PrintTo(const QuitKey& key, std::ostream* out) {
  *out << key.name;
}

class QuitAtPagePrompt : public testing::TestWithParam<QuitKey> {};

TEST_P(QuitAtPagePrompt, EndsScanWithoutSummary) {
  PtyProcess p(nomyx(fixture("pty_paging11"), {"-m", "hit"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kPagePrompt);
  ASSERT_RAW_READ(p);
  p.send(GetParam().bytes);
  ASSERT_EXITS(p, 1);
  EXPECT_EQ(p.output(),
            "[0 1]\r" + hit_record(1, 11) + hit_record(2, 11) + kPage + kQuitNotice + kClearLine);
  EXPECT_TERMINAL_RESTORED(p);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitAtPagePrompt,
                         testing::Values(QuitKey{"Escape", "\x1b"}, QuitKey{"CtrlC", "\x03"}),
                         [](const testing::TestParamInfo<QuitKey>& info) {
                           return std::string(info.param.name);
                         });

TEST(Paging, EscapeDuringLongScanQuitsWithoutSummary) {
  PtyProcess p(nomyx(big_data_dir(), {"zzz"}));
  ASSERT_STARTED(p);
  // From here the output is left unread: the progress lines fill the terminal
  // long before the scan could end, so the key always arrives in time. It is
  // typed once the first poll has set up key input, so it is neither echoed
  // nor held back for a whole line.
  ASSERT_SHOWS(p, "[0 1]\r");
  ASSERT_TRUE(p.wait_until([&] { return in_key_mode(p.settings()); }, false));
  p.send("\x1b");
  ASSERT_EXITS(p, 0);
  std::string out = p.output();
  EXPECT_EQ(count_of(out, kQuitNotice), 1) << printable(out);
  EXPECT_TRUE(ends_with(out, "]\r" + kPageEraser + kQuitNotice + kClearLine)) << printable(out);
  EXPECT_EQ(out.find("]\n"), std::string::npos) << "summary line written";
  EXPECT_TERMINAL_RESTORED(p);
}

// With standard output in a file there is no page size: -m never stops and no
// prompt reaches the file.
TEST(Paging, RedirectedOutputNeverPrompts) {
  TempDir dir;
  Launch launch = nomyx(fixture("pty_paging11"), {"-m", "hit"});
  launch.stdout_path = dir.file("out.txt");
  PtyProcess p(launch);
  ASSERT_STARTED(p);
  ASSERT_EXITS(p, 1);
  std::ifstream file(launch.stdout_path, std::ios::binary);
  std::stringstream written;
  written << file.rdbuf();
  std::string expected_file;
  for (int record = 1; record <= 8; ++record) expected_file += hit_lines(record, 11);
  EXPECT_EQ(written.str(), expected_file);
  std::string expected_screen = "[0 1]\r";
  for (int record = 1; record <= 8; ++record) expected_screen += kClearLine;
  EXPECT_EQ(p.output(), expected_screen + "[8 10]\n" + kClearLine);
}

// A quit key taken at a progress poll: the line just read is still tested and,
// as it matches, reported after the quit notice; nothing after it, and no
// summary. Only the lines at progress points match, and standard output goes
// to a file, so that no page poll comes between: without a console height
// there is just one, before the first record.
TEST(Paging, QuitAtProgressPollStillReportsThatLine) {
  TempDir dir;
  std::string data;
  for (int line = 0; line < 3000000; ++line) data += line % 267 == 0 ? "|hit|\n" : "|miss|\n";
  dir.write_fixture({"Only"}, data);
  Launch launch = nomyx(dir.path(), {"hit"});
  launch.stdout_path = dir.file("out.txt");
  PtyProcess p(launch);
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, "[1 268]\r");
  ASSERT_TRUE(p.wait_until([&] { return in_key_mode(p.settings()); }, false));
  p.send("\x1b");
  ASSERT_EXITS(p, 1);
  std::string out = p.output();
  ASSERT_EQ(count_of(out, kQuitNotice), 1) << printable(out.substr(out.size() - 200));
  EXPECT_EQ(out.find("]\n"), std::string::npos) << "summary line written";
  // The last progress line names the records so far and the line of the poll.
  std::string tail = kQuitNotice + kClearLine + kClearLine;
  ASSERT_TRUE(ends_with(out, "]\r" + tail)) << printable(out.substr(out.size() - 200));
  size_t open = out.rfind('[');
  long records = 0, line = 0;
  ASSERT_EQ(2, sscanf(out.c_str() + open, "[%ld %ld]", &records, &line));
  EXPECT_EQ(1, line % 267);

  std::ifstream file(launch.stdout_path, std::ios::binary);
  std::stringstream written;
  written << file.rdbuf();
  std::string record = "\nOnly : hit\n";
  std::string expected;
  for (long i = 0; i < records; ++i) expected += record;
  EXPECT_EQ(written.str(), expected + kPageEraser + record);
  EXPECT_TERMINAL_RESTORED(p);
}

// ---------------------------------------------------------------------------
// Control bytes from the data file, the configuration file or an argument are
// shown on the terminal as caret pairs, never obeyed.

TEST(ControlBytes, ShownAsCaretPairsOnTheTerminal) {
  TempDir dir;
  std::ofstream(dir.file("NOMYX.CFG"), std::ios::binary)
      << "Version: 1\x1b]0;pwned\x07\n|Alpha|Be\x1b[31mta|\n";
  std::ofstream(dir.file("NOMYX.DAT"), std::ios::binary)
      << "|x\x1b[2Jy|evil\x1b]0;owned\x07\x7f|\n|plain|other|\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string shown;
  } cases[] = {
      {{"evil"}, 1, "\nAlpha     : x^[[2Jy\nBe^[[31mta : evil^[]0;owned^G^?\n[1 2]\n"},
      {{"-l"}, 0, "Data/Config file version: 1^[]0;pwned^G\n(1)  : Alpha    \n(2)  : Be^[[31mta\n"},
      {{"-p", "\x1b[2J", "x"},
       1,
       "Nomyx error: Cannot identify product '^[[2J', please respecify.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    PtyProcess p(nomyx(dir.path(), c.args));
    ASSERT_STARTED(p);
    ASSERT_EXITS(p, c.status);
    std::string out = p.output();
    EXPECT_NE(out.find(c.shown), std::string::npos) << printable(out);
    // The program's own carriage returns and line feeds are the only control
    // bytes that reach the terminal.
    for (unsigned char byte : p.raw_output())
      ASSERT_TRUE(byte == '\r' || byte == '\n' || (byte >= 32 && byte != 127)) << printable(out);
  }
}

// C1 controls (a byte of their own or UTF-8 encoded) and the bidirectional
// formatting characters are shown as escapes: "\x9B", "\u009B", "\u202E".
TEST(ControlBytes, C1AndBidirectionalControlsShownAsEscapes) {
  TempDir dir;
  std::ofstream(dir.file("NOMYX.CFG"), std::ios::binary) << "Version: 1\xc2\x9b"
                                                            "2J\n|Alpha\xe2\x81\xa6|Beta|\n";
  std::ofstream(dir.file("NOMYX.DAT"), std::ios::binary) << "|a\x9b"
                                                            "31m\xc3\x9b|x\xe2\x80\xae"
                                                            "exe.txt|\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string shown;
  } cases[] = {
      {{"exe"}, 1, "\nAlpha\\u2066 : a\\x9B31m\xc3\x9b\nBeta     : x\\u202Eexe.txt\n[1 1]\n"},
      {{"-l"}, 0, "Data/Config file version: 1\\u009B2J\n(1)  : Alpha\\u2066\n(2)  : Beta    \n"},
      {{"-p", "\xe2\x80\xae", "x"},
       1,
       "Nomyx error: Cannot identify product '\\u202E', please respecify.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    PtyProcess p(nomyx(dir.path(), c.args));
    ASSERT_STARTED(p);
    ASSERT_EXITS(p, c.status);
    std::string out = p.output();
    EXPECT_NE(out.find(c.shown), std::string::npos) << printable(out);
    for (const char* command : {"\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6"})
      EXPECT_EQ(out.find(command), std::string::npos) << printable(out);
    // The byte 0x9B only as the end of the letter U+00DB.
    EXPECT_EQ(count_of(out, "\x9b"), count_of(out, "\xc3\x9b")) << printable(out);
  }
}

// ---------------------------------------------------------------------------
// The terminal's settings come back however the program ends or stops.

TEST(TerminalRestore, CtrlCDuringOutputEndsBySigint) {
  PtyProcess p(nomyx(big_data_dir(), {"a"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, "Only : a\n");
  ASSERT_TRUE(in_key_mode(p.settings())) << describe(p.settings());
  p.send("\x03");  // the program is busy writing, not reading a key
  ASSERT_EXITS(p, 128 + SIGINT);
  EXPECT_TERMINAL_RESTORED(p);
}

// An ending signal while the terminal is in raw mode for a key read: the
// terminal comes back, then the signal ends the program as usual.
class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, AtPagePrompt) {
  // No core file from SIGQUIT.
  struct rlimit no_core = {0, 0};
  ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &no_core));
  PtyProcess p(nomyx(fixture("pty_paging11"), {"-m", "hit"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kPagePrompt);
  ASSERT_RAW_READ(p);
  p.kill_child(GetParam());
  ASSERT_EXITS(p, 128 + GetParam());
  EXPECT_TRUE(ends_with(p.output(), kPagePrompt)) << printable(p.output());
  EXPECT_TERMINAL_RESTORED(p);
}

INSTANTIATE_TEST_SUITE_P(TerminalRestore, EndingSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

TEST(TerminalRestore, CtrlZRestoresWhileStoppedAndContinueSetsKeyModeAgain) {
  PtyProcess p(nomyx(big_data_dir(), {"a"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, "Only : a\n");
  ASSERT_TRUE(in_key_mode(p.settings())) << describe(p.settings());
  p.send("\x1a");
  ASSERT_TRUE(p.wait_until([&] { return p.stopped(); }));
  EXPECT_TERMINAL_RESTORED(p);
  p.kill_child(SIGCONT);
  ASSERT_TRUE(p.wait_until([&] { return !p.stopped() && in_key_mode(p.settings()); }))
      << describe(p.settings());
  p.send("\x03");
  ASSERT_EXITS(p, 128 + SIGINT);
  EXPECT_TERMINAL_RESTORED(p);
}

// A stop while a key read waits: the read goes on after SIGCONT, in raw mode
// again, and takes the next key as usual.
TEST(TerminalRestore, StopDuringPagePromptResumesRawRead) {
  PtyProcess p(nomyx(fixture("pty_paging11"), {"-m", "hit"}));
  ASSERT_STARTED(p);
  ASSERT_SHOWS(p, kPagePrompt);
  ASSERT_RAW_READ(p);
  p.kill_child(SIGTSTP);
  ASSERT_TRUE(p.wait_until([&] { return p.stopped(); }));
  EXPECT_TERMINAL_RESTORED(p);
  p.kill_child(SIGCONT);
  ASSERT_RAW_READ(p);
  p.send("\x1b");
  ASSERT_EXITS(p, 1);
  EXPECT_EQ(p.output(),
            "[0 1]\r" + hit_record(1, 11) + hit_record(2, 11) + kPage + kQuitNotice + kClearLine);
  EXPECT_TERMINAL_RESTORED(p);
}

// ---------------------------------------------------------------------------
// A signal that arrives while the terminal's mode is being changed: strace
// delivers SIGTERM at one chosen tcsetattr, and the terminal must still come
// back. A first run under strace logs the ioctl calls up to that change, so
// the injection hits exactly it.

// The full path of a program found on PATH, or empty.
std::string find_on_path(const std::string& name) {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The traced program: the child of strace that runs nomyx (strace starts
// short-lived children of its own to probe the kernel first).
pid_t traced_pid(pid_t strace) {
  std::string children =
      "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
  for (int tries = 0; tries < 5000; ++tries) {
    std::ifstream list(children);
    for (pid_t child; list >> child;) {
      std::string name;
      std::ifstream("/proc/" + std::to_string(child) + "/comm") >> name;
      if (name == "nomyx") return child;
    }
    usleep(1000);
  }
  return -1;
}

// Whether the strace log has the line yet; strace writes it line by line.
bool log_has(const std::string& log_path, const std::string& line) {
  std::ifstream log(log_path);
  for (std::string text; std::getline(log, text);)
    if (text == line) return true;
  return false;
}

// The position among all ioctl calls of the n-th that sets the terminal's
// mode (TCSETS), counted from 1; 0 when the log has fewer.
int position_of_mode_change(const std::string& log_path, int n) {
  std::ifstream log(log_path);
  int ioctls = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.compare(0, 6, "ioctl(") != 0) continue;
    ++ioctls;
    if (line.find("TCSETS") != std::string::npos && --n == 0) return ioctls;
  }
  return 0;
}

struct InjectionCase {
  const char* name;
  std::vector<std::string> args;  // after NOMYX=<fixture>
  int mode_change;                // which change of the terminal's mode gets the signal
  bool stop_at_prompt;            // stop and continue the program at the page prompt first
};

void PrintTo(const InjectionCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalDuringModeChange : public testing::TestWithParam<InjectionCase> {
 protected:
  // Starts the program under strace, which logs its ioctl calls and signals
  // to log_path, with these further options; drives it to the mode change and
  // returns with it running (or already ended by the signal).
  void start(std::unique_ptr<PtyProcess>* process, const std::string& log_path,
             const std::vector<std::string>& strace_options) {
    const InjectionCase& c = GetParam();
    Launch launch;
    launch.args = {strace_, "-o", log_path, "-e", "trace=ioctl"};
    launch.args.insert(launch.args.end(), strace_options.begin(), strace_options.end());
    launch.args.push_back(NOMYX_BINARY);
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    bool big = c.args.back() == "zzz";
    // No leak check at the exit of a traced program: it cannot work under
    // ptrace in a sanitizer build.
    launch.env = {"NOMYX=" + (big ? big_data_dir() : fixture("pty_paging11")),
                  "ASAN_OPTIONS=detect_leaks=0"};
    process->reset(new PtyProcess(launch));
    PtyProcess& p = **process;
    ASSERT_STARTED(p);
    if (!c.stop_at_prompt) return;
    pid_t target = traced_pid(p.pid());
    ASSERT_GT(target, 0);
    ASSERT_RAW_READ(p);
    kill(target, SIGTSTP);
    // Stopped for real, not just held by strace on the way to the handler.
    ASSERT_TRUE(p.wait_until([&] { return log_has(log_path, "--- stopped by SIGTSTP ---"); }));
    kill(target, SIGCONT);
  }

  void SetUp() override {
    strace_ = find_on_path("strace");
    if (strace_.empty() || system((strace_ + " -o /dev/null true 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "strace cannot trace here";
  }

  std::string strace_;
};

TEST_P(SignalDuringModeChange, StillRestoresTerminal) {
  const InjectionCase& c = GetParam();
  TempDir dir;
  std::string log = dir.file("ioctl.log");
  std::unique_ptr<PtyProcess> p;
  start(&p, log, {});
  if (HasFatalFailure()) return;
  // Once the terminal is in the mode that the change sets, end the run.
  ASSERT_TRUE(p->wait_until([&] {
    struct termios now = p->settings();
    return c.mode_change == 1 ? in_key_mode(now) : in_raw_mode(now);
  })) << describe(p->settings());
  kill(traced_pid(p->pid()), SIGTERM);
  ASSERT_EXITS(*p, 128 + SIGTERM);
  int position = position_of_mode_change(log, c.mode_change + (c.stop_at_prompt ? 2 : 0));
  ASSERT_GT(position, 0) << "no such mode change in " << log;

  start(&p, dir.file("injected.log"),
        {"-e", "inject=ioctl:signal=SIGTERM:when=" + std::to_string(position)});
  if (HasFatalFailure()) return;
  ASSERT_EXITS(*p, 128 + SIGTERM);
  EXPECT_TERMINAL_RESTORED(*p);
}

// The changes: 1 is the first switch to key mode (at the first poll), 2 the
// switch to raw input for the key read at the page prompt. After a stop at
// the prompt, which restores the terminal (change 3), SIGCONT sets raw input
// again (change 4).
INSTANTIATE_TEST_SUITE_P(TerminalRestore, SignalDuringModeChange,
                         testing::Values(InjectionCase{"FirstKeyPoll", {"zzz"}, 1, false},
                                         InjectionCase{"KeyRead", {"-m", "hit"}, 2, false},
                                         InjectionCase{"ContinueAtPrompt", {"-m", "hit"}, 2, true}),
                         [](const testing::TestParamInfo<InjectionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
