// The main menu as the administrator meets it: the built program in a lab of its own, on a
// pseudo-terminal read through libvterm.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/menu_view.h"
#include "e2e/process.h"

namespace e2e {
namespace {

constexpr int kBlack = 0;
constexpr int kWhite = 15;

// The entry whose first letter is drawn black on white; -1 when none or more than one is.
int Highlighted(const Screen& screen) {
  int found = -1;
  for (int i = 0; i < static_cast<int>(kEntries.size()); ++i) {
    const CellView& cell = screen.Cell(kTextColumn, EntryRow(i));
    if (cell.fg == kBlack && cell.bg == kWhite) {
      if (found >= 0) return -1;
      found = i;
    }
  }
  return found;
}

// The menu is drawn top to bottom: once the bottom-right corner is there, all of it is.
bool MenuDrawn(const Screen& screen) {
  const CellView& corner = screen.Cell(screen.Columns() - 1, screen.Rows() - 1);
  return screen.Row(EntryRow(3)).find("(q) ") != std::string::npos && corner.text == "╝" &&
         corner.fg == kWhite;
}

testing::AssertionResult WaitForMenu(PtySession& term, int highlighted) {
  return term.WaitFor(
      [highlighted](const Screen& s) { return MenuDrawn(s) && Highlighted(s) == highlighted; },
      "the menu with entry " + std::to_string(highlighted) + " highlighted");
}

using e2e::operator<<;

// A key as the administrator types it: a named key, or a character.
struct Input {
  std::optional<Key> key;
  char32_t ch = 0;
  unsigned mods = kNoMod;
};
Input K(Key key) { return {key, 0, kNoMod}; }
Input C(char32_t ch, unsigned mods = kNoMod) { return {std::nullopt, ch, mods}; }

void Send(PtySession& term, const std::vector<Input>& inputs) {
  for (const Input& input : inputs) {
    if (input.key) {
      term.Press(*input.key, input.mods);
    } else {
      term.Type(input.ch, input.mods);
    }
  }
}

// A program in a lab of its own, with its menu on screen.
class MenuTest : public testing::Test {
 protected:
  void Start(const LabOptions& options = {}) {
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(WaitForMenu(Term(), 0));
    // The menu is whole once the backup server shows under its entries (read on a worker).
    ASSERT_TRUE(Term().WaitForText("║    Backup"));
  }
  PtySession& Term() { return lab_->Term(); }

  // Sends the keys, then a Down whose effect shows that all of them were handled (keys are
  // handled in order), and expects `highlighted` to have been the current entry before it and
  // the menu to show `rows` (row number and text) once the Down is drawn.
  void ExpectAfter(const std::vector<Input>& inputs, int highlighted,
                   const std::vector<std::pair<int, std::string>>& rows = {}) {
    Send(Term(), inputs);
    Term().Press(Key::kDown);
    const int next = (highlighted + 1) % 4;
    EXPECT_TRUE(Term().WaitFor(
        [&](const Screen& s) {
          for (const auto& [y, text] : rows) {
            if (s.Row(y) != text) return false;
          }
          return MenuDrawn(s) && Highlighted(s) == next;
        },
        "the menu with entry " + std::to_string(next) + " highlighted" +
            (rows.empty() ? "" : " and the rows expected")));
  }

  std::unique_ptr<Lab> lab_;
};

TEST_F(MenuTest, DrawsBorderTitleAndEntriesAt80x24) {
  Start();
  std::vector<std::string> want(24, "║" + std::string(78, ' ') + "║");
  want[0] = "╔" + Repeat("═", 30) + "Halvory Main Menu" + Repeat("═", 31) + "╗";
  for (int i = 0; i < 4; ++i) {
    const std::string text = "(" + std::string(1, kShortcuts[i]) + ") " + kEntries[i];
    want[EntryRow(i)] = "║" + text + std::string(78 - text.size(), ' ') + "║";
  }
  // Under the entries, the note of the lab's backup server.
  const std::string note = "    Backup server lab-ftp: FTP 127.0.0.1, backups";
  want[10] = "║" + note + std::string(78 - note.size(), ' ') + "║";
  want[23] = MenuBottomRow(80);
  // The note may still be on its way: the screen is compared once it has come.
  EXPECT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        for (int y = 0; y < 24; ++y) {
          if (s.Row(y) != want[y]) return false;
        }
        return true;
      },
      "the menu at 80x24 with the server's note"));
}

struct KeyCase {
  std::string name;
  std::vector<Input> keys;
  int highlighted;  // current entry afterwards; the program still runs, the menu still shows
};

class MenuKeyTest : public MenuTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeyTest, MovesTheHighlight) {
  Start();
  ExpectAfter(GetParam().keys, GetParam().highlighted);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    testing::Values(
        KeyCase{"DownNext", {K(Key::kDown)}, 1},
        KeyCase{"DownWrapsToFirst", {K(Key::kEnd), K(Key::kDown)}, 0},
        KeyCase{"TabNext", {K(Key::kTab), K(Key::kTab)}, 2},
        KeyCase{"TabWrapsToFirst", {K(Key::kEnd), K(Key::kTab)}, 0},
        KeyCase{"UpWrapsToLast", {K(Key::kUp)}, 3},
        KeyCase{"UpPrevious", {K(Key::kEnd), K(Key::kUp)}, 2},
        KeyCase{"BacktabWrapsToLast", {K(Key::kBacktab)}, 3},
        KeyCase{"BacktabPrevious", {K(Key::kEnd), K(Key::kBacktab), K(Key::kBacktab)}, 1},
        KeyCase{"EndLast", {K(Key::kEnd)}, 3},
        KeyCase{"HomeFirst", {K(Key::kDown), K(Key::kDown), K(Key::kHome)}, 0},
        KeyCase{"PageDownStopsAtLast", {K(Key::kPageDown)}, 3},
        KeyCase{"PageDownOnLastStays", {K(Key::kEnd), K(Key::kPageDown)}, 3},
        KeyCase{"PageUpStopsAtFirst", {K(Key::kEnd), K(Key::kPageUp)}, 0},
        KeyCase{"PageUpOnFirstStays", {K(Key::kPageUp)}, 0},
        KeyCase{"RightAsDownWhenNothingIsCut", {K(Key::kRight)}, 1},
        KeyCase{"LeftAsUpWhenNotShifted", {K(Key::kLeft)}, 3},
        KeyCase{
            "UpperCaseShortcutsDoNothing", {K(Key::kDown), C(U'E'), C(U'C'), C(U'R'), C(U'Q')}, 1},
        KeyCase{"EscDoesNothing", {K(Key::kDown), K(Key::kEscape)}, 1},
        KeyCase{"OtherKeysDoNothing",
                {K(Key::kDown), C(U'x'), C(U'1'), C(U'é'), C(U'd', kCtrl), K(Key::kInsert),
                 K(Key::kDelete), K(Key::kBackspace)},
                1}),
    CaseName());

struct QuitCase {
  std::string name;
  std::vector<Input> keys;
};

class MenuQuitTest : public MenuTest, public testing::WithParamInterface<QuitCase> {};

TEST_P(MenuQuitTest, EndsWithStatusZero) {
  Start();
  Send(Term(), GetParam().keys);
  EXPECT_EQ(Term().WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Quit, MenuQuitTest,
    testing::Values(QuitCase{"Shortcut", {C(U'q')}},
                    QuitCase{"ShortcutFromAnotherEntry", {K(Key::kDown), C(U'q')}},
                    QuitCase{"EnterOnQuit", {K(Key::kEnd), K(Key::kEnter)}},
                    QuitCase{"SpaceOnQuit", {K(Key::kUp), C(U' ')}},
                    QuitCase{"PageDownThenEnter", {K(Key::kPageDown), K(Key::kEnter)}}),
    CaseName());

// Activating an entry opens its screen in place of the menu; Ctrl-C there brings the menu
// back with the activated entry still highlighted.
struct ActivationCase {
  std::string name;
  std::vector<Input> keys;
  int entry;
};

class MenuActivationTest : public MenuTest, public testing::WithParamInterface<ActivationCase> {};

TEST_P(MenuActivationTest, OpensTheEntryAndComesBackToIt) {
  Start();
  Send(Term(), GetParam().keys);
  ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return !s.Contains("Halvory Main Menu"); },
                             "the menu to give way to the entry's screen"));
  Term().Type(U'c', kCtrl);
  EXPECT_TRUE(WaitForMenu(Term(), GetParam().entry));
  EXPECT_NE(lab_->ProgramPid(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MenuActivationTest,
    testing::Values(ActivationCase{"ShortcutE", {K(Key::kEnd), C(U'e')}, 0},
                    ActivationCase{"ShortcutC", {K(Key::kEnd), C(U'c')}, 1},
                    ActivationCase{"EnterOnCreateBackup", {K(Key::kDown), K(Key::kEnter)}, 1},
                    ActivationCase{"SpaceOnCreateBackup",
                                   {K(Key::kEnd), K(Key::kUp), K(Key::kUp), C(U' ')},
                                   1}),
    CaseName());

TEST_F(MenuTest, CtrlCRedrawsTheMenuWithTheSameEntryAndGoesOn) {
  Start();
  Send(Term(), {K(Key::kDown), K(Key::kDown)});
  ASSERT_TRUE(WaitForMenu(Term(), 2));
  const uint64_t before = Term().BytesWritten();
  Term().Type(U'c', kCtrl);
  // The loop gives the terminal back and takes it again: the whole menu is sent anew.
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return Term().Output().find("Halvory Main Menu", before) != std::string::npos &&
               MenuDrawn(s) && Highlighted(s) == 2;
      },
      "the menu redrawn after Ctrl-C"));
  EXPECT_TRUE(Term().Running());
  EXPECT_NE(lab_->ProgramPid(), 0);
  // The terminal was given back in between: the very first arrow key after it must work too.
  ExpectAfter({}, 2);
}

TEST_F(MenuTest, ResizeRedrawsAtTheNewSize) {
  Start();
  Term().Resize(60, 16);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return s.Row(0) == "╔" + Repeat("═", 20) + "Halvory Main Menu" + Repeat("═", 21) + "╗" &&
               s.Row(15) == MenuBottomRow(60);
      },
      "the menu at 60x16"));
  EXPECT_EQ(Term().Snapshot().Row(EntryRow(1)), "║(c) Create Backup" + std::string(41, ' ') + "║");
}

// At 16 columns the entry texts have ten columns: "Edit Backup Server" is cut.
struct NarrowCase {
  std::string name;
  std::vector<Input> keys;
  int highlighted;
  std::vector<std::string> texts;  // the ten text columns of each entry row
};

class NarrowMenuTest : public MenuTest, public testing::WithParamInterface<NarrowCase> {};

TEST_P(NarrowMenuTest, RightAndLeftShiftTheTexts) {
  LabOptions options;
  options.columns = 16;
  Start(options);
  std::vector<std::pair<int, std::string>> rows;
  for (int i = 0; i < 4; ++i) {
    rows.emplace_back(EntryRow(i),
                      "║(" + std::string(1, "ecrq"[i]) + ") " + GetParam().texts[i] + "║");
  }
  ExpectAfter(GetParam().keys, GetParam().highlighted, rows);
}

const std::vector<std::string> kUnshifted = {"Edit Backu", "Create Bac", "Restore Ba",
                                             "Quit      "};
const std::vector<std::string> kShiftedBy2 = {"it Backup ", "eate Backu", "store Back",
                                              "it        "};
const std::vector<std::string> kShiftedBy8 = {"kup Server", "ackup     ", "Backup    ",
                                              "          "};

INSTANTIATE_TEST_SUITE_P(
    Narrow, NarrowMenuTest,
    testing::Values(NarrowCase{"Unshifted", {}, 0, kUnshifted},
                    NarrowCase{"RightShiftsByTwo", {K(Key::kRight)}, 0, kShiftedBy2},
                    NarrowCase{"RightShiftsUntilNothingIsCut",
                               {K(Key::kRight), K(Key::kRight), K(Key::kRight), K(Key::kRight)},
                               0,
                               kShiftedBy8},
                    NarrowCase{"RightAsDownOnceNothingIsCut",
                               {K(Key::kRight), K(Key::kRight), K(Key::kRight), K(Key::kRight),
                                K(Key::kRight)},
                               1,
                               kShiftedBy8},
                    NarrowCase{"LeftShiftsBack", {K(Key::kRight), K(Key::kLeft)}, 0, kUnshifted},
                    NarrowCase{"LeftAsUpOnceUnshifted",
                               {K(Key::kRight), K(Key::kLeft), K(Key::kLeft)},
                               3,
                               kUnshifted}),
    CaseName());

// Without a terminal at all the program draws nothing, says why and ends with status 2.
TEST(NoTerminalTest, ExitsWithStatus2AndAMessage) {
  TempDir state;
  const CommandResult result = RunCommand(LabCommandLine(state.Path(), {}),
                                          DefaultEnvironment("xterm-256color"), kDefaultTimeout);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("halvory-backup: "), std::string::npos) << result.err;
}

// Idle means asleep: once the menu is drawn, no thread of the program runs until something
// happens. Measured from /proc: the CPU ticks (user + system) of the whole process and the
// context switches of all its threads, over two seconds of nothing; a thread that wakes for a
// timer, however cheaply, counts one switch per wake-up.
TEST_F(MenuTest, StaysAsleepWhileNothingHappens) {
  Start();
  const pid_t pid = lab_->ProgramPid();
  ASSERT_NE(pid, 0);
  // The draw that put the menu up may still be finishing: go on once two samples agree.
  std::optional<ProcessStats> before = ReadProcessStats(pid);
  for (int tries = 0; tries < 50; ++tries) {
    std::this_thread::sleep_for(milliseconds(200));
    const std::optional<ProcessStats> now = ReadProcessStats(pid);
    ASSERT_TRUE(now);
    const bool settled = now->context_switches == before->context_switches;
    before = now;
    if (settled) break;
  }
  const uint64_t bytes_before = Term().BytesWritten();
  std::this_thread::sleep_for(milliseconds(2000));
  const std::optional<ProcessStats> after = ReadProcessStats(pid);
  ASSERT_TRUE(after);
  EXPECT_LE(after->cpu_ticks - before->cpu_ticks, 1u);
  EXPECT_LE(after->context_switches - before->context_switches, 1u);
  EXPECT_EQ(Term().BytesWritten(), bytes_before);
}

}  // namespace
}  // namespace e2e
