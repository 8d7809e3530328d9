// "Edit Backup Server" in a lab of its own, with Debian's rclone: the form as it opens, what
// "Submit" and "Quit" leave in the configuration file, and a configuration that the program
// wrote taking rclone to the lab's FTP and SFTP servers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/menu_view.h"
#include "e2e/process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kConfig[] = "/opt/vestrol/backup.cfg";
constexpr char kRclone[] = "/opt/vestrol/scripts/rclone";

// At 80x24 the items stand 20 columns and 4 rows inside the border; fields start after the
// label column ("Remote Directory" and one blank).
constexpr int kFieldX = 38;
constexpr int kProtocolRow = 5;
enum Field { kLabel, kAddress, kRemoteDir, kUser, kPassword };
int FieldRow(Field field) { return 7 + 2 * field; }
constexpr int kButtonRow = 17;

// The value after "key = " on the configuration file's line for `key`; "" when there is none.
std::string Value(const std::string& config, const std::string& key) {
  for (const std::string& line : Split(config, '\n')) {
    if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
  }
  return "";
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether `done` comes true within a while (what the program does after a screen is left).
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Whether the button labelled `label` on row `y` is drawn focused (blue on white).
bool ButtonFocused(const Screen& s, int y, const std::string& label) {
  const int width = static_cast<int>(label.size());
  for (int x = 0; x + width <= s.Columns(); ++x) {
    if (s.Text(x, y, width) == label) return s.Cell(x, y).fg == 12 && s.Cell(x, y).bg == 15;
  }
  return false;
}

std::string Pad(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// The form's bottom border at 80 columns, with its key hints.
const std::string kBottomRow =
    "╚═ Tab next  Up/Down move  Enter open/press  Ctrl-U clear  Ctrl-C menu " + Repeat("═", 8) +
    "╝";

// What the administrator types into the form.
struct Entries {
  std::string protocol;  // "FTP" or "SFTP"
  std::string label, host, remote_dir, user, password;
};

// An FTP section's seven lines, with the stored password `pass`.
std::string FtpConfig(const Entries& e, const std::string& pass) {
  return "[" + e.label + "]\ntype = ftp\nhost = " + e.host + "\nremote_dir = " + e.remote_dir +
         "\nuser = " + e.user + "\npass = " + pass + "\ndisable_epsv = false\n";
}

class ServerTest : public testing::Test {
 protected:
  void Start(const std::vector<std::string>& lab_args = {}, int columns = 80, int rows = 24) {
    LabOptions options;
    options.lab_args = lab_args;
    options.columns = columns;
    options.rows = rows;
    lab_ = std::make_unique<Lab>(options);
    ASSERT_TRUE(Term().WaitForText("(q) Quit"));
  }
  PtySession& Term() { return lab_->Term(); }

  // Opens the form from the menu and waits until all of it is drawn.
  testing::AssertionResult OpenForm() {
    Term().Type(U'e');
    return Term().WaitFor(
        [](const Screen& s) {
          return s.Row(0).rfind("╔Server Configuration", 0) == 0 &&
                 s.Row(s.Rows() - 1).rfind("╚", 0) == 0 && s.Contains("Server Protocol");
        },
        "the server form");
  }
  testing::AssertionResult BackToMenu() { return Term().WaitForText("(q) Quit"); }

  std::string Config() const { return ReadFile(lab_->HostPath(kConfig)); }
  std::map<std::string, std::string> LabEnv() const {
    std::map<std::string, std::string> env;
    for (const std::string& line : Split(ReadFile(lab_->StateDir() / "lab.env"), '\n')) {
      const size_t eq = line.find("='");
      if (eq != std::string::npos && line.back() == '\'') {
        env[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
      }
    }
    return env;
  }
  CommandResult Rclone(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {kRclone, "--config", kConfig};
    command.insert(command.end(), args.begin(), args.end());
    return lab_->Enter(command);
  }

  // From the protocol drop-down: chooses the protocol (Enter opens the list, Down moves in it,
  // Enter chooses), then goes down the fields, replacing each one's text, and stops on the
  // password field. `before` is the configuration the form opened with.
  void Fill(const Entries& e, const std::string& before) {
    Term().Press(Key::kEnter);
    if ((Value(before, "type") == "ftp") != (e.protocol == "FTP")) Term().Press(Key::kDown);
    Term().Press(Key::kEnter);
    const std::pair<std::string, std::string> fields[] = {
        {"host", e.host}, {"remote_dir", e.remote_dir}, {"user", e.user}, {"pass", e.password}};
    Replace(Split(before, '\n').empty() ? 0 : Split(before, '\n')[0].size() - 2, e.label);
    for (const auto& [key, text] : fields) Replace(Value(before, key).size(), text);
  }
  // Moves to the next field, erases `erase` characters and types `text`.
  void Replace(size_t erase, const std::string& text) {
    Term().Press(Key::kDown);
    for (size_t i = 0; i < erase; ++i) Term().Press(Key::kBackspace);
    Term().TypeText(text);
  }
  // From the password field: Down to "Submit" or once more to "Quit", and Enter.
  void Press(const std::string& button) {
    Term().Press(Key::kDown);
    if (button == "Quit") Term().Press(Key::kDown);
    Term().Press(Key::kEnter);
  }

  // Puts a wrapper in place of the lab's rclone that records every call's arguments, one a
  // line and an empty line after each call, before it runs Debian's rclone with them. A listing
  // that ends by itself adds its exit status to rclone.lsf-ends (ListingEnds); one that is
  // killed adds nothing. With `hold_listings`, a listing stops (SIGSTOP) once it is recorded,
  // before rclone starts, and goes on only when it gets SIGCONT.
  fs::path RecordRcloneCalls(bool hold_listings = false) {
    WrapLabRclone(*lab_,
                  "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo; }"
                  " >> /opt/vestrol/lab/rclone.calls" +
                      std::string(hold_listings ? "\n[ \"$1\" != lsf ] || kill -STOP $$" : ""),
                  "[ \"$1\" != lsf ] || echo $status >> /opt/vestrol/lab/rclone.lsf-ends");
    return lab_->HostPath(LabRecord("rclone.calls"));
  }
  std::string ListingEnds() const { return ReadFile(lab_->HostPath(LabRecord("rclone.lsf-ends"))); }

  std::unique_ptr<Lab> lab_;
};

// No configuration: empty fields and "SFTP". Then every field typed, FTP chosen, a password
// with blanks and quotes: the file holds the seven lines of an FTP section with that password
// obscured, is owner-only, and the password reached rclone on its input only. Reopened, the
// form shows what was stored, and "Submit" untouched writes the same bytes again.
TEST_F(ServerTest, NewConfigurationIsWrittenAndReadBack) {
  Start({"--server", "none"});
  const fs::path calls = RecordRcloneCalls();
  ASSERT_TRUE(OpenForm());
  std::vector<std::string> want(24, "║" + std::string(78, ' ') + "║");
  want[0] = "╔Server Configuration" + Repeat("═", 58) + "╗";
  const auto row = [](const std::string& inside) {
    return "║" + std::string(20, ' ') + Pad(inside, 58) + "║";
  };
  want[kProtocolRow] = row("Server Protocol  SFTP");
  want[FieldRow(kLabel)] = row("Server Label");
  want[FieldRow(kAddress)] = row("Server Address");
  want[FieldRow(kRemoteDir)] = row("Remote Directory");
  want[FieldRow(kUser)] = row("Username");
  want[FieldRow(kPassword)] = row("Password");
  want[kButtonRow] = row("  Submit     Quit     Test");
  want[23] = kBottomRow;
  EXPECT_TRUE(Term().WaitFor(
      [&](const Screen& screen) {
        for (int y = 0; y < 24; ++y) {
          if (screen.Row(y) != want[y]) return false;
        }
        return true;
      },
      "the empty form, its items 20 columns and 4 rows inside the border"));

  const Entries entries = {"FTP",         "my backups", "192.0.2.7",
                           "srv/backups", "admin user", " it's \"two  blanks\" "};
  Fill(entries, "");
  Press("Submit");
  ASSERT_TRUE(BackToMenu());

  const std::string written = Config();
  const std::string pass = Value(written, "pass");
  EXPECT_EQ(written, FtpConfig(entries, pass));
  EXPECT_EQ(Split(written, '\n').size(), 7u);
  EXPECT_NE(pass, entries.password);
  const CommandResult revealed = Rclone({"reveal", "--", pass});
  EXPECT_EQ(revealed.exit_status, 0) << revealed.err;
  EXPECT_EQ(revealed.out, entries.password + "\n");
  struct stat info;
  ASSERT_EQ(stat(lab_->HostPath(kConfig).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Every call of rclone had its arguments recorded; the password was in none of them.
  const std::string recorded = ReadFile(calls);
  EXPECT_NE(recorded.find("--config\n/opt/vestrol/backup.cfg\nobscure\n-\n\n"), std::string::npos)
      << recorded;
  EXPECT_EQ(recorded.find("two  blanks"), std::string::npos) << recorded;

  ASSERT_TRUE(OpenForm());
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return s.Text(kFieldX, kProtocolRow, 4) == "FTP " &&
               s.Text(kFieldX, FieldRow(kLabel), 20) == Pad(entries.label, 20) &&
               s.Text(kFieldX, FieldRow(kAddress), 20) == Pad(entries.host, 20) &&
               s.Text(kFieldX, FieldRow(kRemoteDir), 20) == Pad(entries.remote_dir, 20) &&
               s.Text(kFieldX, FieldRow(kUser), 20) == Pad(entries.user, 20) &&
               s.Text(kFieldX, FieldRow(kPassword), 20) == Repeat("*", 20);
      },
      "the stored values in the form"));
  for (int i = 0; i < 5; ++i) Term().Press(Key::kDown);
  Press("Submit");
  ASSERT_TRUE(BackToMenu());
  EXPECT_EQ(Config(), written);
  // The reopening read the file; the untouched password was not obscured again. (The menu
  // reads the file too, each time it is shown, on a worker of its own: reads may be more.)
  const std::string since = ReadFile(calls).substr(recorded.size());
  EXPECT_NE(since.find("--config\n/opt/vestrol/backup.cfg\nconfig\nshow\n\n"), std::string::npos)
      << since;
  EXPECT_EQ(since.find("obscure"), std::string::npos) << since;
}

// The password field shows the stored password's obscured form: the first key that edits it
// starts a new password (a key that only moves does not), and the file then holds that one,
// obscured. The line-editing keys reach the fields through the form's key filter.
TEST_F(ServerTest, TheFirstEditReplacesTheStoredPassword) {
  Start();
  const std::string before = Config();
  ASSERT_FALSE(Value(before, "pass").empty());
  ASSERT_TRUE(OpenForm());
  Term().Press(Key::kDown);  // the label
  Term().Type(U'a', kCtrl);
  Term().Type(U'k', kCtrl);
  Term().TypeText("lab one");
  Term().Type(U'w', kCtrl);
  Term().TypeText("two");
  for (int i = 0; i < 4; ++i) Term().Press(Key::kDown);
  Term().Press(Key::kLeft);
  Term().TypeText("fresh pw");
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return s.Text(kFieldX, FieldRow(kLabel), 20) == Pad("lab two", 20) &&
               s.Text(kFieldX, FieldRow(kPassword), 20) == Pad("********", 20);
      },
      "the edited label and eight characters of a new password"));
  Press("Submit");
  ASSERT_TRUE(BackToMenu());
  const std::string written = Config();
  EXPECT_EQ(Split(written, '\n')[0], "[lab two]") << written;
  const std::string pass = Value(written, "pass");
  EXPECT_NE(pass, Value(before, "pass"));
  const CommandResult revealed = Rclone({"reveal", "--", pass});
  EXPECT_EQ(revealed.exit_status, 0) << revealed.err;
  EXPECT_EQ(revealed.out, "fresh pw\n");
}

// "Quit" after every field, the protocol and the password were changed leaves the file as it
// was, not even replaced; so does Esc, which neither leaves the form, nor moves the focus, nor
// closes the open list.
TEST_F(ServerTest, QuitAndEscChangeNothing) {
  Start();
  const std::string before = Config();
  struct stat old_info;
  ASSERT_EQ(stat(lab_->HostPath(kConfig).c_str(), &old_info), 0);
  ASSERT_TRUE(OpenForm());

  Term().Press(Key::kEnter);
  Term().Press(Key::kEscape);
  ASSERT_TRUE(
      Term().WaitFor([](const Screen& s) { return s.Text(kFieldX, kProtocolRow + 2, 4) == "SFTP"; },
                     "the list still open after Esc"));
  Term().Press(Key::kEnter);
  Term().Press(Key::kDown);
  Term().Press(Key::kEscape);
  Term().TypeText("-edited");
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) {
        return s.Text(kFieldX, FieldRow(kLabel), 20) == Pad("lab-ftp-edited", 20) &&
               s.Row(0).rfind("╔Server Configuration", 0) == 0;
      },
      "the text typed after Esc in the label field"));

  const Entries entries = {"SFTP", "other", "192.0.2.9", "elsewhere", "someone", "new secret"};
  Term().Press(Key::kUp);  // back to the drop-down
  Fill(entries, "[lab-ftp-edited]\n" + before.substr(before.find('\n') + 1));
  Term().Press(Key::kEscape);
  Press("Quit");
  ASSERT_TRUE(BackToMenu());
  EXPECT_EQ(Config(), before);
  struct stat info;
  ASSERT_EQ(stat(lab_->HostPath(kConfig).c_str(), &info), 0);
  EXPECT_EQ(info.st_ino, old_info.st_ino);

  // Ctrl-C passes the form's filter and leaves without writing too.
  ASSERT_TRUE(OpenForm());
  Term().Press(Key::kDown);
  Term().TypeText("-interrupted");
  Term().Type(U'c', kCtrl);
  ASSERT_TRUE(BackToMenu());
  EXPECT_EQ(Config(), before);
  EXPECT_NE(lab_->ProgramPid(), 0);
}

// At 30x12 the margins come out negative and are left out: the form draws what fits, follows
// the focus, and still writes what was typed. The margins stay as they were worked out when
// the form opened, also after the terminal grows.
// Keys with modifiers that the terminal description does not know arrive as escape sequences
// that ncurses cannot match; none of their bytes may end up in a field as typed text.
TEST_F(ServerTest, UnknownKeySequencesTypeNothing) {
  Start();
  ASSERT_TRUE(OpenForm());
  Term().Press(Key::kDown);
  Term().Press(Key::kEnd);
  Term().Type(U'x');
  Term().Press(Key::kEnter, kCtrl);  // CSI 13;5u from this terminal emulator
  Term().SendBytes("\x1b[27;5;13~\x1b[1;9Z\x1bO5R");
  Term().Type(U'y');
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& s) { return s.Text(kFieldX, FieldRow(kLabel), 20) == Pad("lab-ftpxy", 20); },
      "the label with exactly the two typed letters"));
}

TEST_F(ServerTest, SmallTerminalDrawsAndWorks) {
  Start({}, 30, 12);
  const std::string before = Config();
  ASSERT_TRUE(OpenForm());
  EXPECT_TRUE(Term().WaitFor(
      [](const Screen& screen) {
        return screen.Row(0) == "╔Server Configuration" + Repeat("═", 8) + "╗" &&
               screen.Row(1) == "║Server Protocol  FTP " + std::string(7, ' ') + "║";
      },
      "the form's first rows without margins"));

  for (int i = 0; i < 4; ++i) Term().Press(Key::kDown);
  for (size_t i = 0; i < Value(before, "user").size(); ++i) Term().Press(Key::kBackspace);
  Term().TypeText("small");
  Term().Press(Key::kDown);
  Term().Press(Key::kDown);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& screen) { return screen.Row(10).find("Submit") != std::string::npos; },
      "the buttons scrolled into view"));
  // Grown to 80x24, the form takes the margins of that size: its items 20 columns and 4 rows
  // inside the border.
  Term().Resize(80, 24);
  ASSERT_TRUE(Term().WaitFor(
      [](const Screen& screen) {
        const auto row = [](const std::string& inside) {
          return "║" + std::string(20, ' ') + Pad(inside, 58) + "║";
        };
        return screen.Row(kProtocolRow) == row("Server Protocol  FTP") &&
               screen.Row(kButtonRow) == row("  Submit     Quit     Test") &&
               screen.Row(23) == kBottomRow;
      },
      "the form centred at 80x24"));
  Term().Press(Key::kEnter);
  ASSERT_TRUE(BackToMenu());
  const std::string written = Config();
  EXPECT_EQ(Value(written, "user"), "small");
  EXPECT_EQ(Value(written, "pass"), Value(before, "pass"));
  EXPECT_EQ(written.substr(0, written.find("user = ")), before.substr(0, before.find("user = ")));
}

// The text on screen with the frames' lines and the blanks of wrapping taken out.
std::string Flat(const Screen& s) {
  std::string flat;
  for (int y = 0; y < s.Rows(); ++y) {
    for (const char c : s.Row(y)) {
      if (static_cast<unsigned char>(c) >= 0x80) continue;
      if (c == ' ' && (flat.empty() || flat.back() == ' ')) continue;
      flat += c;
    }
    if (!flat.empty() && flat.back() != ' ') flat += ' ';
  }
  return flat;
}

// "Submit" that cannot save says why and keeps the old file byte for byte: a write that fails
// shows its reason for 3 seconds and then the menu; settings that cannot work (an empty label,
// which rclone could not read back, or an empty address) are refused on the form, whose "OK"
// brings it back.
TEST_F(ServerTest, SubmitThatCannotSaveSaysWhy) {
  struct Case {
    std::string name;
    std::string arrange;  // run in the lab once the form is open
    int field;            // the field to change: 1 the label, 2 the address, 5 the password
    bool erase;           // its text erased (else `typed` appended)
    std::string said;
    bool refused_on_the_form;
    std::string typed = "x";
  };
  const Case cases[] = {
      {"read-only folder", "mount -o remount,bind,ro /opt/vestrol", 5, false,
       "Settings not saved: /opt/vestrol cannot be written: Read-only file system", false},
      {"no storage tool for a new password", "rm /opt/vestrol/scripts/rclone", 5, false,
       "Settings not saved: the storage tool could not obscure the password", false},
      {"empty label", "", 1, true, "Settings not saved: the server label is empty", true},
      {"empty address", "", 2, true, "Settings not saved: the server address is empty", true},
      {"a label the file cannot carry", "", 1, false,
       "Settings not saved: the server label may not hold \"[\", \"]\"", true, "[x]"},
  };
  for (const Case& c : cases) {
    Start();
    const std::string before = Config();
    const std::vector<std::string> names_before = Names(lab_->HostPath("/opt/vestrol"));
    ASSERT_TRUE(OpenForm()) << c.name;
    if (!c.arrange.empty()) {
      ASSERT_EQ(lab_->Enter({"sh", "-c", c.arrange}).exit_status, 0) << c.name;
    }
    for (int i = 0; i < c.field; ++i) Term().Press(Key::kDown);
    if (c.erase) {
      for (int i = 0; i < 40; ++i) Term().Press(Key::kBackspace);
    } else {
      Term().TypeText(c.typed);
    }
    for (int i = c.field; i < 5; ++i) Term().Press(Key::kDown);
    Press("Submit");
    const auto said = [&](const Screen& s) { return Flat(s).find(c.said) != std::string::npos; };
    if (c.refused_on_the_form) {
      ASSERT_TRUE(Term().WaitFor(said, c.said)) << c.name;
      Term().Press(Key::kEnter);  // "OK"
      ASSERT_TRUE(Term().WaitFor(
          [](const Screen& s) { return s.Contains("Server Protocol") && !s.Contains("not saved"); },
          "the form again"))
          << c.name;
      Term().Press(Key::kDown);
      Term().Press(Key::kEnter);  // from "Submit", focused again, to "Quit"
      ASSERT_TRUE(BackToMenu()) << c.name;
    } else {
      ASSERT_TRUE(MessageThenMenu(Term(), said, c.said)) << c.name;
    }
    EXPECT_EQ(Config(), before) << c.name;
    EXPECT_EQ(Names(lab_->HostPath("/opt/vestrol")), names_before) << c.name;
    EXPECT_NE(lab_->ProgramPid(), 0) << c.name;
  }
}

// The configuration that the program writes takes rclone to the lab's backups: over FTP, and
// over SFTP after protocol, label, user and password were switched in the form.
TEST_F(ServerTest, WrittenConfigurationReachesTheServers) {
  Start({"--server", "none"});
  auto env = LabEnv();
  ASSERT_FALSE(env["LAB_FTP_PASS"].empty());
  struct Case {
    std::string name;
    Entries entries;
    size_t lines;
  };
  const Case cases[] = {
      {"FTP",
       {"FTP", env["LAB_FTP_LABEL"], env["LAB_FTP_HOST"], env["LAB_FTP_DIR"], env["LAB_FTP_USER"],
        env["LAB_FTP_PASS"]},
       7},
      {"SFTP",
       {"SFTP", env["LAB_SFTP_LABEL"], env["LAB_SFTP_HOST"], env["LAB_SFTP_DIR"],
        env["LAB_SFTP_USER"], env["LAB_SFTP_PASS"]},
       9},
  };
  for (const Case& c : cases) {
    const std::string before = fs::exists(lab_->HostPath(kConfig)) ? Config() : "";
    ASSERT_TRUE(OpenForm()) << c.name;
    Fill(c.entries, before);
    Press("Submit");
    ASSERT_TRUE(BackToMenu()) << c.name;
    const std::string written = Config();
    EXPECT_EQ(Split(written, '\n').size(), c.lines) << c.name << "\n" << written;
    EXPECT_EQ(Value(written, "type"), c.name == "FTP" ? "ftp" : "sftp") << c.name;

    const CommandResult listed = Rclone({"lsf", c.entries.label + ":/" + c.entries.remote_dir});
    EXPECT_EQ(listed.exit_status, 0) << c.name << ": " << listed.err;
    for (const char* backup : {"2026-11-24_0300/", "2026-12-01_0300/", "2026-12-08_0300/"}) {
      EXPECT_NE(listed.out.find(std::string(backup) + "\n"), std::string::npos)
          << c.name << ": " << listed.out;
    }
  }
}

// "Test" tries what the form shows now against the lab's servers and says how that went; OK
// brings the form back as it was, with the focus on "Test". Cancel, or Ctrl-C, while a silent
// server holds the storage tool ends it. Either way backup.cfg stays byte for byte as it was
// and no trial configuration is left.
TEST_F(ServerTest, TestTriesTheSettingsShown) {
  struct Case {
    std::string name;
    std::vector<std::string> lab_args;
    std::string arrange;  // run in the lab once the form is open
    int field;            // the field changed (1 the label ... 5 the password); 0 none
    std::string text;     // its new text
    std::string said;     // the outcome; "" for a test that is stopped
    bool ctrl_c;          // stopped with Ctrl-C (else with "Cancel")
  };
  const Case cases[] = {
      {"good FTP settings", {}, "", 0, "", "Connected: 5 entries in /backups", false},
      {"good SFTP settings",
       {"--server", "sftp"},
       "",
       0,
       "",
       "Connected: 5 entries in /backups",
       false},
      {"wrong password",
       {},
       "",
       5,
       "wrong secret",
       "Not connected Reason: the server refused the login (user or password)",
       false},
      {"closed port",
       {},
       kEndFtpServer,
       0,
       "",
       "Not connected Reason: the server cannot be reached or refuses the connection",
       false},
      // The storage tool's own message, its cause first, whole where the box has room.
      {"an address with a port",
       {},
       "",
       2,
       "127.0.0.1:21",
       "Not connected Reason: too many colons in address (Failed to create file system for "
       "\"lab-ftp:/backups\": NewFs: failed to make FTP connection to \"127.0.0.1:21:21\": dial "
       "tcp: address 127.0.0.1:21:21)",
       false},
      {"missing remote directory",
       {},
       "",
       3,
       "no-such-folder",
       "Not connected Reason: the remote directory does not exist",
       false},
      {"cancel on a silent server", {}, kStopFtpServer, 0, "", "", false},
      {"Ctrl-C on a silent server", {}, kStopFtpServer, 0, "", "", true},
  };
  for (const Case& c : cases) {
    Start(c.lab_args);
    const std::string before = Config();
    // A test that is stopped has its listing held before rclone starts: left alone on the
    // silent server, rclone would give up by itself after its 5 s timeouts, and the outcome
    // would take the place of "Cancel" before a test held up by a busy machine got to it.
    const bool stopped = c.said.empty();
    const fs::path calls = RecordRcloneCalls(stopped);
    ASSERT_TRUE(OpenForm()) << c.name;
    if (!c.arrange.empty()) {
      ASSERT_EQ(lab_->Enter({"sh", "-c", c.arrange}).exit_status, 0) << c.name;
    }
    for (int i = 0; i < c.field; ++i) Term().Press(Key::kDown);
    if (c.field != 0) {
      const char* keys[] = {"", "", "host", "remote_dir", "user", "pass"};
      for (size_t i = 0; i < Value(before, keys[c.field]).size(); ++i) {
        Term().Press(Key::kBackspace);
      }
      Term().TypeText(c.text);
    }
    for (int i = c.field; i < 8; ++i) Term().Press(Key::kDown);
    Term().Press(Key::kEnter);  // "Test"
    const auto shown = [&](const std::string& text) {
      return Term().WaitForShown(
          {[&](const Screen& s) { return Flat(s).find(text) != std::string::npos; }}, text);
    };
    if (stopped) {
      ASSERT_TRUE(shown("Testing the connection to 127.0.0.1... Cancel")) << c.name;
      ASSERT_TRUE(Term().WaitFor(
          [&](const Screen&) { return ReadFile(calls).find("lsf\n") != std::string::npos; },
          "the listing"))
          << c.name;
      // A test that lasts counts its seconds in the message's bottom border.
      ASSERT_TRUE(Term().WaitForShown({[](const Screen& s) { return s.Contains("Testing… 2 s"); }},
                                      "\"Testing… 2 s\""))
          << c.name;
      if (c.ctrl_c) {
        Term().Type(U'c', kCtrl);
        ASSERT_TRUE(BackToMenu()) << c.name;
      } else {
        Term().Press(Key::kEnter);
      }
    } else {
      ASSERT_TRUE(shown(c.said + " OK")) << c.name;
      Term().Press(Key::kEnter);  // "OK"
    }
    if (!c.ctrl_c) {
      ASSERT_TRUE(Term().WaitFor(
          [&](const Screen& s) {
            return s.Contains("Server Protocol") && ButtonFocused(s, kButtonRow, "Test") &&
                   (c.field != 3 || s.Text(kFieldX, FieldRow(kRemoteDir), 20) == Pad(c.text, 20));
          },
          "the form as it was, \"Test\" focused"))
          << c.name;
    }
    if (stopped) {
      // The stop has ended the listing, wrapper and all: continued now, a listing still there
      // would run rclone, which would give up on the silent server by itself and leave its exit
      // status. (How soon the stop ends it is a figure of bench/failure_bench.)
      lab_->Enter({"pkill", "-CONT", "-f", "[r]clone lsf"});
      EXPECT_TRUE(Eventually([&] {
        return lab_->Enter({"pgrep", "-f", "[r]clone lsf"}).out.empty();
      })) << c.name;
      EXPECT_EQ(ListingEnds(), "") << c.name;
    }
    EXPECT_TRUE(Eventually([&] {
      return lab_->Enter({"sh", "-c", "ls -d /run/halvory-backup-test.* 2>/dev/null"}).out.empty();
    })) << c.name;
    EXPECT_EQ(Config(), before) << c.name;
    EXPECT_NE(lab_->ProgramPid(), 0) << c.name;
    // The listing read the trial configuration, and a typed password reached rclone on its
    // input only.
    const std::string recorded = ReadFile(calls);
    EXPECT_NE(recorded.find("lsf\n--config\n/run/halvory-backup-test."), std::string::npos)
        << c.name << "\n"
        << recorded;
    if (c.field == 5) {
      EXPECT_NE(recorded.find("obscure\n-\n"), std::string::npos) << c.name << "\n" << recorded;
      EXPECT_EQ(recorded.find(c.text), std::string::npos) << c.name << "\n" << recorded;
    }
  }
}

}  // namespace
}  // namespace e2e
