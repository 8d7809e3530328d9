// Key storms: thousands of random keys from a fixed seed on each screen, with resizes between
// the bursts, in a lab of its own. The program must end only by the menu's "Quit", answer a
// known key sequence correctly afterwards, and leave the configuration file either as it was or
// as a submitted form wrote it.
//
// Ctrl-C is never part of a storm; the test uses it to walk back to its screen when the storm
// has left it. Keys that could end the program on the menu ("q", Enter and Space on "Quit") are
// sent only once every key before them has been read and the storm's screen is shown. That
// keeps quits rare but cannot rule them out: keys typed while a screen's work runs wait for it,
// and when the work leaves the screen (a job started, its screen left with "Back to main menu")
// the keys go on to the next screen, the menu among them. The lab starts the program again
// after a "Quit"; any other end fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/menu_view.h"
#include "e2e/restore_fixture.h"

namespace e2e::storm {
namespace {

using namespace std::chrono_literals;
using restore::Box;
using restore::HighlightedNode;
using restore::kMountPoint;

constexpr char kConfig[] = "/opt/vestrol/backup.cfg";
// The program, started again after each "Quit" (exit status 0), which /tmp/quits counts; any
// other end ends the session with the program's status. The terminal sends no signals while no
// program runs: a Ctrl-C typed then waits for the next one.
constexpr char kAgainAfterQuit[] =
    "stty -isig; while :; do halvory-backup || exit; echo >>/tmp/quits; done";
constexpr int kBurst = 25;
// On the way to the browser the program waits for the last visit's unmount and for the top
// folder's listing, each up to its 20 s limit, and for the mount, ten checks a second apart:
// on a busy machine together they may take far longer than a screen usually does.
constexpr auto kBrowserLimit = 90s;
// The reason under "Unable to mount storage server" when the server answers but the mount has
// not come up within the program's ten checks: rclone's start on a machine too busy for it.
// "Restore Backup" is then tried again, up to kMountTries times in all.
constexpr char kMountNotUp[] = "Reason: the server answers; the mount itself did not come up";
constexpr int kMountTries = 3;
constexpr int kBlack = 0;
constexpr int kWhite = 15;

// One key of a storm, and how to send it.
struct StormKey {
  enum Kind { kNamed, kChar, kCtrlChar } kind = kNamed;
  Key key = Key::kEnter;
  unsigned mods = kNoMod;
  char32_t ch = 0;
  // Could end the program on the menu, or activate a button. Enter counts with any modifier:
  // Alt-Enter comes as Escape and Enter, and a screen may take Shift-Enter for Enter.
  bool Guarded() const {
    if (kind == kNamed) return key == Key::kEnter;
    if (kind == kCtrlChar) return ch == U'm' || ch == U'j';
    return ch == U' ' || ch == U'q' || ch == U'Q';
  }
  std::string Describe() const {
    std::ostringstream out;
    if (kind == kNamed) out << "key" << static_cast<int>(key) << "+" << mods;
    if (kind == kCtrlChar) out << "C-" << static_cast<char>(ch);
    if (kind == kChar) out << "U+" << std::hex << static_cast<uint32_t>(ch);
    return out.str();
  }
};

constexpr Key kNamedKeys[] = {Key::kUp,        Key::kDown,    Key::kLeft,    Key::kRight,
                              Key::kTab,       Key::kBacktab, Key::kEnter,   Key::kEscape,
                              Key::kBackspace, Key::kDelete,  Key::kInsert,  Key::kHome,
                              Key::kEnd,       Key::kPageUp,  Key::kPageDown};
const std::u32string kChars =
    U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
    U"[]/:-_.~!@#$%^&*()'\"`;\\|<>,?=+{}éß漢😀";

StormKey RandomKey(std::mt19937& rng) {
  StormKey k;
  const int kind = static_cast<int>(rng() % 20);
  if (kind < 10) {  // half of the keys are named keys
    k.key = kNamedKeys[rng() % std::size(kNamedKeys)];
  } else if (kind < 11) {  // with Shift, Alt or Ctrl: sequences the screens do not know
    k.key = kNamedKeys[rng() % std::size(kNamedKeys)];
    k.mods = 1u << (rng() % 3);
  } else if (kind < 17) {
    k.kind = StormKey::kChar;
    k.ch = kChars[rng() % kChars.size()];
  } else {  // Ctrl and a letter, Ctrl-C left out
    k.kind = StormKey::kCtrlChar;
    do k.ch = U'a' + rng() % 26;
    while (k.ch == U'c');
  }
  return k;
}

// Terminal sizes between bursts: mostly the usual one, where screens are recognised, else any
// size from one cell up.
std::pair<int, int> RandomSize(std::mt19937& rng) {
  if (rng() % 2 == 0) return {80, 24};
  if (rng() % 4 == 0) return {1 + static_cast<int>(rng() % 6), 1 + static_cast<int>(rng() % 4)};
  return {1 + static_cast<int>(rng() % 200), 1 + static_cast<int>(rng() % 60)};
}

// The menu entry drawn highlighted (black on white) at 80x24; -1 when none can be seen.
int MenuHighlight(const Screen& s) {
  for (int i = 0; i < 4; ++i) {
    const CellView& cell = s.Cell(kTextColumn, EntryRow(i));
    if (cell.fg == kBlack && cell.bg == kWhite) return i;
  }
  return -1;
}

bool OnServerForm(const Screen& s) {
  return s.Row(0).rfind("╔Server Configuration", 0) == 0 && s.Contains("Server Protocol") &&
         FullyDrawn(s);
}
bool OnBackupSelection(const Screen& s) {
  return s.Contains("Choose item(s) to Backup") && FullyDrawn(s);
}
bool OnBackupProgress(const Screen& s) {
  return s.Contains("Back to main menu") && s.Contains("kiv_backup.sh") && FullyDrawn(s);
}
bool OnRestoreStatus(const Screen& s) {
  return s.Row(0).find("Restore Backup") != std::string::npos &&
         s.Contains("Connection to Backup Server...");
}
bool OnBrowser(const Screen& s) {
  return s.Row(3).find("Select Item to restore") != std::string::npos && FullyDrawn(s);
}
bool OnRestoreSelection(const Screen& s) {
  return s.Contains("Choose item(s) to Restore") && FullyDrawn(s);
}
bool OnWarning(const Screen& s) {
  return s.Contains("Warning !!!") && s.Contains("OK") && !s.Contains("Choose item(s)");
}

// A configuration file as the server form writes it: one FTP or SFTP section, one value a line
// (rclone may add a shell type to an SFTP section once it has connected).
bool WrittenByTheForm(const std::string& text) {
  const std::vector<std::string> lines = Split(text, '\n');
  const bool sftp = lines.size() > 1 && lines[1] == "type = sftp";
  std::vector<std::string> want = {
      "[", sftp ? "type = sftp" : "type = ftp", "host = ", "remote_dir = ", "user = ", "pass = "};
  if (sftp) {
    want.insert(want.end(),
                {"use_insecure_cipher = true", "md5sum_command = none", "sha1sum_command = none"});
    if (lines.size() == want.size() + 1) want.push_back("shell_type = unix");
  } else {
    want.push_back("disable_epsv = false");
  }
  if (text.empty() || text.back() != '\n' || lines.size() != want.size()) return false;
  if (lines[0].size() < 2 || lines[0].back() != ']') return false;
  for (size_t i = 0; i < want.size(); ++i) {
    const bool whole = want[i].back() != ' ' && want[i] != "[";
    if (whole ? lines[i] != want[i] : lines[i].rfind(want[i], 0) != 0) return false;
  }
  return true;
}

class StormTest;

struct StormCase {
  std::string name;
  uint32_t seed;
  int keys;
  std::vector<std::string> env;  // for the lab's job scripts
  std::function<bool(const Screen&)> on;
  // From anywhere (the menu drawn after a Ctrl-C) back onto the screen; false if it failed.
  std::function<bool(StormTest&)> enter;
  bool menu = false;  // the storm's screen is the menu itself
};

class StormTest : public testing::TestWithParam<StormCase> {
 public:
  PtySession& Term() { return lab_->Term(); }
  std::string InLab(const std::string& command) { return lab_->Enter({"sh", "-c", command}).out; }

  // Waits until the program has read every key sent and its UI thread waits for more, and a
  // frame has had time to reach the screen: the screen then shows what those keys did.
  void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < deadline) {
      quiet = Term().UnreadInput() == 0 && UiThreadWaits() ? quiet + 1 : 0;
      std::this_thread::sleep_for(quiet ? 40ms : 5ms);
    }
  }

  // As long as any wait of the harness: a mount on a busy machine may take a while.
  bool Wait(const std::function<bool(const Screen&)>& holds,
            milliseconds timeout = kDefaultTimeout) {
    return static_cast<bool>(Term().WaitFor(holds, "", timeout));
  }

  // Back to the menu with Ctrl-C. A restore that the storm started is ended and the storage
  // it kept is unmounted, so that the next visit begins afresh: once the mount's rclone has
  // ended too, since it holds the mount's control port until then. Whatever else the storm
  // started, the program stops or cleans up itself.
  bool ToMenu() {
    Settle();
    Term().Type(U'c', kCtrl);
    if (!Wait(OnMenu)) return false;
    const size_t starts =
        Split(ReadFile(lab_->HostPath(LabRecord("kiv_restore.starts"))), '\n').size();
    if (starts != restore_starts_) {
      restore_starts_ = starts;
      InLab(
          "pkill -x kiv_restore.sh; while pidof -x kiv_restore.sh >/dev/null; do sleep 0.05; "
          "done; umount " +
          std::string(kMountPoint) +
          "; while pgrep -f '^[^ ]*rclone .* mount ' >/dev/null; do sleep 0.05; done; true");
    }
    return true;
  }

  // Back onto the storm's screen.
  bool ReturnTo(const StormCase& c) { return ToMenu() && c.enter(*this); }

  // "Restore Backup" up to the browser with the storage's root highlighted. A visit that ends
  // on the menu again is made once more only when its mount did not come up in time.
  bool OpenBrowser() {
    for (int tries = 0; tries < kMountTries; ++tries) {
      const uint64_t from = Term().BytesWritten();
      Term().Type(U'r');
      // Every screen of the restore has its title in the top border. Once one has been shown,
      // the menu on screen is the one the visit went back to, never the one it left.
      const auto restore = [](const Screen& s) {
        return s.Row(0).find("Restore Backup") != std::string::npos;
      };
      if (!Term().WaitForShown({restore}, "a screen of the restore", kBrowserLimit, from)) {
        return false;
      }
      bool browser = false;
      const bool visited = Wait(
          [&](const Screen& s) {
            browser = OnBrowser(s) && HighlightedNode(s) == kMountPoint;
            return browser || OnMenu(s);
          },
          kBrowserLimit);
      if (!visited || browser) return visited;
      const auto not_up = [](const Screen& s) {
        return s.Row(0).find("Restore Backup") != std::string::npos && s.Contains(kMountNotUp);
      };
      if (!Term().WaitForShown({not_up}, kMountNotUp, 0ms, from)) return false;
      ++mounts_again_;
    }
    return false;
  }
  bool OpenRestoreSelection() {
    if (!OpenBrowser()) return false;
    Term().Press(Key::kEnd);
    if (!Wait([](const Screen& s) { return HighlightedNode(s) == "2026-12-08_0300"; })) {
      return false;
    }
    Term().Press(Key::kTab);
    Term().Press(Key::kEnter);
    return Wait([](const Screen& s) { return OnRestoreSelection(s) && Box(s, "All").focused; });
  }
  bool OpenWarning() {
    if (!OpenRestoreSelection()) return false;
    for (int i = 0; i < 3; ++i) Term().Press(Key::kUp);  // "Cancel", "Restore", "mirroring"
    if (!Wait([](const Screen& s) { return Box(s, "mirroring").focused; })) return false;
    Term().Type(U' ');
    return Wait(OnWarning);
  }

 protected:
  void SetUp() override {
    LabOptions options;
    options.env = GetParam().env;
    options.command = {"sh", "-c", kAgainAfterQuit};
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(Term().WaitFor(OnMenu, "the menu"));
    program_ = lab_->ProgramPid();
    ASSERT_GT(program_, 0);
    config_ = ReadFile(lab_->HostPath(kConfig));
  }

  // The program runs and its UI thread is blocked in poll(), waiting for keys, signals or
  // redraw requests. After a "Quit" it is the program started again.
  bool UiThreadWaits() {
    std::string call;
    if (program_ > 0) std::ifstream("/proc/" + std::to_string(program_) + "/syscall") >> call;
    if (call.empty()) {
      program_ = lab_->ProgramPid();
      return false;
    }
    return call == "7" || call == "271";
  }

  long Quits() const {
    const std::string quits = ReadFile(lab_->HostPath("/tmp/quits"));
    return std::count(quits.begin(), quits.end(), '\n');
  }

  // Whether a guarded key may go now: every earlier key is read, the storm's screen is
  // shown at the size where it is recognised, and on the menu the key cannot choose "Quit".
  bool MayPress(const StormKey& key, std::pair<int, int> size) {
    if (size != std::pair{80, 24}) return false;
    Settle();
    const Screen s = Term().Snapshot();
    if (!GetParam().on(s)) return false;
    if (!GetParam().menu) return true;
    if (key.kind == StormKey::kChar && key.ch != U' ') return false;  // "q", and "Q" with it
    const int highlighted = MenuHighlight(s);
    return highlighted >= 0 && highlighted != 3;
  }

  void Send(const StormKey& key) {
    if (key.kind == StormKey::kNamed) Term().Press(key.key, key.mods);
    if (key.kind == StormKey::kChar) Term().Type(key.ch);
    if (key.kind == StormKey::kCtrlChar) Term().Type(key.ch, kCtrl);
  }

  // How the program ended otherwise than by "Quit": its exit status and the last screen.
  std::string Ended() {
    const std::optional<int> status = Term().WaitExit(0ms);
    return "exit status " + (status ? std::to_string(*status) : std::string("unknown")) + "\n" +
           Term().Snapshot().Dump() + "after the keys: " + Recent();
  }

  std::string Recent() const {
    std::string text;
    for (const std::string& key : recent_) text += key + " ";
    return text;
  }

  void RunStorm() {
    const StormCase& c = GetParam();
    std::mt19937 rng(c.seed);
    std::pair<int, int> size{80, 24};
    int sent = 0;
    int entries = 0;
    int held_back = 0;
    while (sent < c.keys) {
      Term().Resize(80, 24);
      Settle();
      if (!c.on(Term().Snapshot())) {
        ASSERT_TRUE(Term().Running()) << "ended after " << sent << " keys, " << Ended();
        const uint64_t before = Term().BytesWritten();
        ASSERT_TRUE(ReturnTo(c)) << "back onto the screen, entry " << entries << "\n"
                                 << Term().Snapshot().Dump() << "written on the way back: "
                                 << testing::PrintToString(Term().Output().substr(before));
        ++entries;
      }
      size = RandomSize(rng);
      Term().Resize(size.first, size.second);
      for (int i = 0; i < kBurst && sent < c.keys; ++i) {
        const StormKey key = RandomKey(rng);
        if (key.Guarded() && !MayPress(key, size)) {
          ++held_back;
          continue;
        }
        Send(key);
        ++sent;
        recent_.push_back(key.Describe());
        if (recent_.size() > 60) recent_.pop_front();
      }
    }
    Term().Resize(80, 24);
    Settle();
    ASSERT_TRUE(Term().Running()) << "ended after the storm, " << Ended();
    const long quits = Quits();
    std::cout << "[ storm    ] " << c.name << ": seed " << c.seed << ", " << sent << " keys ("
              << held_back << " held back), back onto the screen " << entries << " times"
              << (mounts_again_ == 0 ? ""
                                     : " (" + std::to_string(mounts_again_) +
                                           " mounts not up in time, made again)")
              << (quits == 0 ? "" : ", quit " + std::to_string(quits) + " times and started again")
              << ", configuration "
              << (ReadFile(lab_->HostPath(kConfig)) == config_ ? "unchanged" : "rewritten") << "\n";
  }

  // The known sequence after a storm: Ctrl-C gives the menu, Home and Down move its highlight,
  // "e" opens the server form with the file's protocol, and Ctrl-C brings the menu back.
  void ExpectAnswers() {
    ASSERT_TRUE(ToMenu()) << Term().Snapshot().Dump();
    Term().Press(Key::kHome);
    Term().Press(Key::kDown);
    ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return OnMenu(s) && MenuHighlight(s) == 1; },
                               "Create highlighted"));
    const bool sftp = ReadFile(lab_->HostPath(kConfig)).find("type = sftp") != std::string::npos;
    const std::string protocol = sftp ? "SFTP" : "FTP ";
    Term().Type(U'e');
    ASSERT_TRUE(Term().WaitFor(
        [&](const Screen& s) { return OnServerForm(s) && s.Text(38, 5, 4) == protocol; },
        "the server form with the file's protocol"));
    Term().Type(U'c', kCtrl);
    ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return OnMenu(s) && MenuHighlight(s) == 0; },
                               "the menu again"));
  }

  void ExpectConfigWhole() {
    const std::string now = ReadFile(lab_->HostPath(kConfig));
    EXPECT_TRUE(now == config_ || WrittenByTheForm(now)) << now;
  }

  std::unique_ptr<Lab> lab_;
  pid_t program_ = 0;
  std::string config_;
  size_t restore_starts_ = 0;  // the restore script's starts seen so far
  int mounts_again_ = 0;       // visits made again after a mount that was not up in time
  std::deque<std::string> recent_;
};

TEST_P(StormTest, ProgramHoldsUp) {
  ASSERT_TRUE(GetParam().enter(*this)) << Term().Snapshot().Dump();
  RunStorm();
  if (HasFatalFailure()) return;
  ExpectAnswers();
  ExpectConfigWhole();
}

using e2e::operator<<;

bool EnterMenu(StormTest& t) { return t.Wait(OnMenu); }

bool EnterServerFormListOpen(StormTest& t) {
  t.Term().Type(U'e');
  if (!t.Wait(OnServerForm)) return false;
  t.Term().Press(Key::kEnter);
  return t.Wait([](const Screen& s) { return OnServerForm(s) && s.Contains("SFTP"); });
}

// A "Create" that the storm pressed just before the test's Ctrl-C may still bring its job up
// once the menu is back: "Create Backup" then shows that job, and the visit is made again once
// it has ended.
bool EnterBackupSelection(StormTest& t) {
  for (int tries = 0; tries < 3; ++tries) {
    t.InLab("while pidof -x kiv_backup.sh >/dev/null; do sleep 0.05; done");
    t.Term().Type(U'c');
    if (!t.Wait([](const Screen& s) { return OnBackupSelection(s) || OnBackupProgress(s); })) {
      return false;
    }
    if (OnBackupSelection(t.Term().Snapshot())) return true;
    if (!t.ToMenu()) return false;
  }
  return false;
}

// Joins the job that prints fast; the first entry starts it with "Create".
bool EnterBackupProgress(StormTest& t) {
  t.Term().Type(U'c');
  if (!t.Wait([](const Screen& s) { return OnBackupSelection(s) || OnBackupProgress(s); })) {
    return false;
  }
  if (OnBackupSelection(t.Term().Snapshot())) {
    for (int i = 0; i < 7; ++i) t.Term().Press(Key::kDown);  // from "All" to "Create"
    t.Term().Press(Key::kEnter);
  }
  return t.Wait(OnBackupProgress);
}

// The lab's FTP server is stopped: the mount never shows, and the status screen stays for ten
// seconds before "Unable to mount storage server" and the menu.
bool EnterRestoreStatus(StormTest& t) {
  t.InLab(kStopFtpServer);
  t.Term().Type(U'r');
  return t.Wait(OnRestoreStatus);
}

bool EnterBrowser(StormTest& t) { return t.OpenBrowser(); }
bool EnterRestoreSelection(StormTest& t) { return t.OpenRestoreSelection(); }
bool EnterWarning(StormTest& t) { return t.OpenWarning(); }

const std::vector<std::string> kQuickJobs = {"LAB_LINES=3", "LAB_DELAY=0.01"};

INSTANTIATE_TEST_SUITE_P(
    Screens, StormTest,
    testing::Values(
        StormCase{"Menu", 11, 3000, kQuickJobs, OnMenu, EnterMenu, true},
        StormCase{"ServerFormListOpen", 12, 3000, kQuickJobs, OnServerForm,
                  EnterServerFormListOpen},
        StormCase{"BackupSelection", 13, 3000, kQuickJobs, OnBackupSelection, EnterBackupSelection},
        StormCase{"BackupProgress",
                  14,
                  3000,
                  {"LAB_LINES=1000000", "LAB_DELAY=0.002"},
                  OnBackupProgress,
                  EnterBackupProgress},
        StormCase{"RestoreStatus", 15, 2000, kQuickJobs, OnRestoreStatus, EnterRestoreStatus},
        StormCase{"Browser", 16, 3000, kQuickJobs, OnBrowser, EnterBrowser},
        StormCase{"RestoreSelection", 17, 3000, kQuickJobs, OnRestoreSelection,
                  EnterRestoreSelection},
        StormCase{"MirroringWarning", 18, 2000, kQuickJobs, OnWarning, EnterWarning}),
    CaseName());

}  // namespace
}  // namespace e2e::storm
