// "Restore Backup" when things go wrong, in a lab of its own: no server configured, a mount
// already there, a login the server refuses, folders that cannot be listed (an unreadable
// folder, a server gone while browsing), and names from a hostile backup server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/cases.h"
#include "e2e/harness.h"
#include "e2e/lab.h"
#include "e2e/process.h"
#include "e2e/restore_fixture.h"

namespace e2e::restore {
namespace {

using e2e::operator<<;

TEST_F(RestoreTest, ExistingMountIsRefusedAndLeftAlone) {
  Start();
  ASSERT_EQ(lab_->Enter({"sh", "-c",
                         "mkdir -p /tmp/kiv-bkp-storage && mount -t tmpfs other "
                         "/tmp/kiv-bkp-storage && echo kept > /tmp/kiv-bkp-storage/mine"})
                .exit_status,
            0);
  Term().Type(U'r');
  ExpectMessageThenMenu("Storage allready mounted");
  EXPECT_EQ(lab_->Enter({"cat", "/tmp/kiv-bkp-storage/mine"}).out, "kept\n");
  // No mount was started (the menu reads the server's settings through rclone meanwhile).
  EXPECT_EQ(lab_->Enter({"pgrep", "-f", "[r]clone --config=/opt/vestrol/backup.cfg mount"}).out,
            "");
}

// A mount that fails: 10 checks a second apart, then "Unable to mount storage server", then a
// short listing of the server with the same settings, whose failure gives the line under it;
// 3 seconds later the menu. A login that the server refuses is known sooner (rclone's mount
// process has ended, or a short listing beside the mount was refused too): the message and its
// reason come as soon as the server has refused the login. (A remote directory that the server
// lacks mounts as an empty folder that cannot be read: the message is then the listing's, with
// the reason under it.) Nothing stays mounted and no storage tool keeps running. A server that
// takes the connection and never answers holds the storage tool in its login, yet the checks run
// their course and the listing is ended at its limit.
// How many of the mount's checks run before the message: all ten, fewer (the failure is known
// early), or as it happens (no mount check at all, or an end that rclone takes its time for).
enum class Checks { kAll, kSkipped, kAny };

struct MountFailureCase {
  std::string name;
  std::string message;
  std::vector<std::string> lab_args;
  std::string key;      // the backup.cfg setting changed ("pass": given plain, stored obscured)
  std::string value;    // its new value
  std::string arrange;  // run in the lab before "Restore Backup"
  std::string reason;
  Checks checks = Checks::kAny;
};

// What the lab's wrappers record of a mount, one event a line in the order they happened: each
// of the program's checks for its mount (it asks `mountpoint`), and each end of the mount
// command or of a short listing of the server (`rclone lsf`) that came by itself. A command that
// the program ends takes its wrapper along and leaves no line.
constexpr char kEvents[] = "mount.events";
constexpr char kCheck[] = "check";
constexpr char kMountEnded[] = "mount ended";
constexpr char kListingEnded[] = "listing ended";

class MountFailureTest : public RestoreTest, public testing::WithParamInterface<MountFailureCase> {
 protected:
  void SetConfigValue(const std::string& key, std::string value) {
    if (key == "pass") {
      const CommandResult obscured = lab_->Enter({"/opt/vestrol/scripts/rclone", "obscure", value});
      ASSERT_EQ(obscured.exit_status, 0) << obscured.err;
      value = TrimRight(obscured.out.substr(0, obscured.out.find('\n')));
    }
    const fs::path cfg = lab_->HostPath("/opt/vestrol/backup.cfg");
    std::string text = ReadFile(cfg);
    const size_t at = text.find(key + " = ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, key + " = " + value);
    std::ofstream(cfg) << text;
  }

  // Puts the wrappers in place: over `mountpoint` inside the lab (a bind mount in the lab's own
  // mount namespace), and in place of the lab's rclone.
  void RecordMountEvents() {
    const std::string events = LabRecord(kEvents);
    std::ofstream(Record("mountpoint")) << "#!/bin/sh\n"
                                        << "echo " << kCheck << " >> " << events << "\n"
                                        << "exec " << LabRecord("mountpoint.real") << " \"$@\"\n";
    fs::permissions(Record("mountpoint"), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    ASSERT_EQ(
        lab_->Enter({"sh", "-c",
                     "cp /usr/bin/mountpoint " + LabRecord("mountpoint.real") +
                         " && mount --bind " + LabRecord("mountpoint") + " /usr/bin/mountpoint"})
            .exit_status,
        0);
    WrapLabRclone(*lab_, "",
                  std::string("case \" $* \" in *' lsf '*) echo ") + kListingEnded +
                      " ;; *' mount '*) echo " + kMountEnded + " ;; esac >> " + events);
  }
  std::vector<std::string> Events() const { return Split(ReadFile(Record(kEvents)), '\n'); }
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_P(MountFailureTest, SaysWhyUnderTheMessage) {
  const MountFailureCase& c = GetParam();
  LabOptions options;
  options.lab_args = c.lab_args;
  Start(options);
  if (!c.key.empty()) SetConfigValue(c.key, c.value);
  if (!c.arrange.empty()) {
    ASSERT_EQ(lab_->Enter({"sh", "-c", c.arrange}).exit_status, 0);
  }
  RecordMountEvents();

  Term().Type(U'r');
  ASSERT_TRUE(Term().WaitForShown(
      {[](const Screen& s) { return s.Contains("Connection to Backup Server..."); }},
      "\"Connection to Backup Server...\""));
  ExpectMessageThenMenu(c.message, c.reason);
  // Read with the menu back: every check came before the message.
  const std::vector<std::string> events = Events();
  const auto checks = [](auto from, auto to) { return std::count(from, to, kCheck); };
  if (c.checks == Checks::kAll) {
    EXPECT_EQ(checks(events.begin(), events.end()), 10) << Lines(events);
  } else if (c.checks == Checks::kSkipped) {
    // Once the server has refused the login, the mount command ends (its mount cannot come up)
    // or the listing beside it says so: the next check finds that and ends the checks (one more
    // may have been under way when it happened).
    const auto known = std::find_if(events.begin(), events.end(), [](const std::string& event) {
      return event == kMountEnded || event == kListingEnded;
    });
    ASSERT_NE(known, events.end()) << Lines(events);
    EXPECT_LE(checks(known, events.end()), 2) << Lines(events);
  }
  EXPECT_FALSE(Mounted());
  EXPECT_TRUE(Eventually([&] { return lab_->Enter({"pidof", "rclone"}).out.empty(); }));
  // The program goes on.
  Term().Type(U'e');
  EXPECT_TRUE(Term().WaitForText("Server Configuration"));
}

constexpr char kUnable[] = "Unable to mount storage server";

INSTANTIATE_TEST_SUITE_P(
    Causes, MountFailureTest,
    testing::Values(MountFailureCase{"WrongPasswordOverFtp",
                                     kUnable,
                                     {},
                                     "pass",
                                     "wrong password",
                                     "",
                                     "Reason: the server refused the login (user or password)",
                                     Checks::kSkipped},
                    MountFailureCase{"WrongPasswordOverSftp",
                                     kUnable,
                                     {"--server", "sftp"},
                                     "pass",
                                     "wrong password",
                                     "",
                                     "Reason: the server refused the login (user or password)",
                                     Checks::kSkipped},
                    MountFailureCase{
                        "ClosedPort",
                        kUnable,
                        {},
                        "",
                        "",
                        kEndFtpServer,
                        "Reason: the server cannot be reached or refuses the connection"},
                    MountFailureCase{"UnknownHostName",
                                     kUnable,
                                     {},
                                     "host",
                                     "backup.example.invalid",
                                     "",
                                     "Reason: the server's address is an unknown name"},
                    MountFailureCase{"SilentServer",
                                     kUnable,
                                     {},
                                     "",
                                     "",
                                     kStopFtpServer,
                                     "Reason: the server did not answer in time",
                                     Checks::kAll},
                    // The storage tool's own message, its cause first and whole: it wraps onto
                    // the rows under its own.
                    MountFailureCase{"AddressWithAPort",
                                     kUnable,
                                     {},
                                     "host",
                                     "127.0.0.1:21",
                                     "",
                                     "Reason: too many colons in address (Failed to create file "
                                     "system for \"lab-ftp:/backups\": NewFs: failed to make FTP "
                                     "connection to \"127.0.0.1:21:21\": dial tcp: address "
                                     "127.0.0.1:21:21)"},
                    MountFailureCase{"MissingRemoteDirectory",
                                     "Unable to read the backup server",
                                     {},
                                     "remote_dir",
                                     "no-such-folder",
                                     "",
                                     "Reason: the remote directory does not exist"},
                    MountFailureCase{"MissingRemoteDirectoryOverSftp",
                                     "Unable to read the backup server",
                                     {"--server", "sftp"},
                                     "remote_dir",
                                     "no-such-folder",
                                     "",
                                     "Reason: the remote directory does not exist"}),
    CaseName());

// A restore that cannot go on before it starts: a server that is not set, storage that cannot
// be listed when the browser opens, a folder that cannot be listed because the server is gone
// while browsing, or the server gone before the items of a listed folder are looked for (a
// failure to read, never a selection with fewer items). Each shows its one-line message, then the menu; nothing stays mounted, no restore
// starts, and the program goes on.
struct EndingCase {
  std::string name;
  std::vector<std::string> lab_args{};
  std::string message;
  // Made unreadable to the servers before "Restore Backup", under the backups ("." all of them;
  // the FTP server shows an unreadable folder empty, so these cases run over SFTP).
  std::string unreadable{};
  // The folder highlighted in the browser; "" for a failure before the browser opens.
  std::string folder{};
  bool listed = false;      // opened and listed before the last key
  bool end_server = false;  // the FTP server ended just before the last key
  bool restore = false;     // the last key: "Restore" on the folder (else Enter, which opens it)
};

class EndingTest : public RestoreTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, SaysWhyThenTheMenu) {
  const EndingCase& c = GetParam();
  LabOptions options;
  options.lab_args = c.lab_args;
  Start(options);
  if (!c.unreadable.empty()) fs::permissions(Backups() / c.unreadable, fs::perms::none);
  if (c.folder.empty()) {
    Term().Type(U'r');
  } else {
    ASSERT_TRUE(OpenBrowser());
    ASSERT_TRUE(HighlightDown(c.folder));
    if (c.listed) {
      Term().Press(Key::kEnter);
      ASSERT_TRUE(Term().WaitForText("──labs"));
    }
    if (c.end_server) {
      ASSERT_EQ(lab_->Enter({"sh", "-c", kEndFtpServer}).exit_status, 0);
    }
    if (c.restore) Term().Press(Key::kTab);
    Term().Press(Key::kEnter);
  }
  ExpectMessageThenMenu(c.message);
  EXPECT_NE(lab_->ProgramPid(), 0);
  EXPECT_FALSE(Mounted());
  EXPECT_EQ(Term().Output().find("Choose item(s) to Restore"), std::string::npos);
  EXPECT_FALSE(fs::exists(Record("kiv_restore.starts")));
  // The menu still works.
  Term().Press(Key::kDown);
  EXPECT_TRUE(Term().WaitFor([](const Screen& s) { return s.Cell(5, 7).bg == kWhite; },
                             "\"Quit\" highlighted"));
}

constexpr char kListingFailed[] = "Unable to read the backup server";

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         testing::Values(EndingCase{.name = "NoServerConfigured",
                                                    .lab_args = {"--server", "none"},
                                                    .message = "Backup Server not Set"},
                                         EndingCase{.name = "UnreadableStorageWhenTheBrowserOpens",
                                                    .lab_args = {"--server", "sftp"},
                                                    .message = kListingFailed,
                                                    .unreadable = "."},
                                         EndingCase{.name = "ServerGoneWhileBrowsing",
                                                    .message = kListingFailed,
                                                    .folder = "2026-12-01_0300",
                                                    .end_server = true},
                                         EndingCase{.name = "ServerGoneBeforeTheItemsAreLookedFor",
                                                    .message = kListingFailed,
                                                    .folder = "2026-12-01_0300",
                                                    .listed = true,
                                                    .end_server = true,
                                                    .restore = true}),

                         CaseName());

// A folder that the server may not read (the mount shows it empty over FTP, whose server
// answers 550, and fails to list it over SFTP) is unreadable, never empty: the browser says so
// under it, in the secondary colour, on a line the highlight passes over; "Restore" on it says
// "Unable to read" and why, and "OK" brings the browser back with the storage still mounted.
struct UnreadableCase {
  std::string name;
  std::vector<std::string> lab_args;
  std::string reason;
};

class UnreadableFolderTest : public RestoreTest,
                             public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFolderTest, SaysSoInTheBrowserAndOnRestore) {
  const UnreadableCase& c = GetParam();
  LabOptions options;
  options.lab_args = c.lab_args;
  Start(options);
  fs::permissions(Backups() / "2026-12-01_0300", fs::perms::none);
  ASSERT_TRUE(OpenBrowser());
  ASSERT_TRUE(HighlightDown("2026-12-01_0300"));
  Term().Press(Key::kEnter);
  const std::string line = "│  └──Cannot read: " + c.reason;
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) { return TrimRight(s.Text(kTreeLeft, kTreeTop + 3, 70)) == line; },
      "\"" + line + "\" under the folder"));
  const Screen listed = Term().Snapshot();
  const CellView& cell = listed.Cell(kTreeLeft + 6, kTreeTop + 3);
  EXPECT_EQ(cell.fg, kYellow) << listed.Dump();
  EXPECT_EQ(cell.bg, kBlack) << listed.Dump();
  EXPECT_EQ(TrimRight(listed.Text(kTreeLeft, kTreeTop + 4, 70)), "├──2026-12-08_0300");
  Term().Press(Key::kDown);
  ASSERT_TRUE(WaitForHighlight("2026-12-08_0300"));
  Term().Press(Key::kUp);
  ASSERT_TRUE(WaitForHighlight("2026-12-01_0300"));

  Term().Press(Key::kTab);  // "Restore"
  Term().Press(Key::kEnter);
  // The message wraps, and cuts the folder's path across its lines.
  const std::string folder = std::string(kMountPoint) + "/2026-12-01_0300/";
  std::string said = "Unabletoread" + folder + "Reason:" + c.reason;
  said.erase(std::remove(said.begin(), said.end(), ' '), said.end());
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        std::string text;
        for (int y = 0; y < s.Rows(); ++y) {
          for (const char ch : s.Row(y)) {
            if (ch != ' ' && static_cast<unsigned char>(ch) < 0x80) text += ch;
          }
        }
        return text.find(said + "OK") != std::string::npos;
      },
      "\"Unable to read\" and the reason"));
  Term().Press(Key::kEnter);  // "OK"
  ASSERT_TRUE(Term().WaitFor(
      [&](const Screen& s) {
        return s.Contains("Select Item to restore") && HighlightedNode(s) == "2026-12-01_0300";
      },
      "the browser again"));
  EXPECT_TRUE(Mounted());
  EXPECT_EQ(Term().Output().find("Nothing to restore"), std::string::npos);
  EXPECT_EQ(Term().Output().find("Choose item(s)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UnreadableFolderTest,
    testing::Values(UnreadableCase{"Ftp", {}, "the server will not list it (directory not found)"},
                    UnreadableCase{"Sftp",
                                   {"--server", "sftp"},
                                   "permission denied (error listing: error listing \"\")"}),
    CaseName());

// Names from a hostile backup server, as folders on the way to the backup and as items in it:
// each reaches the script as one unchanged argument (as the mount shows it), nothing in them
// runs, and nothing in them reaches the terminal as a control or a format character.
struct HostileCase {
  std::string name;
  std::vector<std::string> lab_args;
  std::vector<std::string> chain;  // folders, each inside the one before; the last is the backup
  std::vector<std::string> items;  // the tmp- items the mount shows readable, in byte order
};

const std::vector<std::string> kPrintable = {"$(touch pwned-dollar)", "-rf",    "[red]tag",
                                             "`touch pwned-tick`;x",  "a b  c", "it's \"q\""};
const std::string kEsc = "esc\x1b]2;pwned\x07x";
const std::string kInvalid = "bad\xff\xfeutf8";
// A right-to-left override, which would show the name's end reversed ("exe.png").
const std::string kFormat = "rlo\u202Egnp.exe";

// How the tree shows a name: controls left out, invalid UTF-8 as U+FFFD.
std::string Shown(const std::string& name) {
  if (name == kEsc) return "esc]2;pwnedx";
  if (name == kInvalid) return "bad\xef\xbf\xbd\xef\xbf\xbdutf8";
  return name;
}

std::vector<std::string> WithPrefix(const std::string& prefix, std::vector<std::string> names) {
  for (std::string& name : names) name = prefix + name;
  return names;
}

class HostileNamesTest : public RestoreTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNamesTest, ReachTheScriptUnchangedAndShowSafely) {
  const HostileCase& c = GetParam();
  LabOptions options;
  options.lab_args = c.lab_args;
  options.lab_args.push_back("--no-samples");
  Start(options);
  fs::path folder = Backups();
  std::string inside = kMountPoint;
  for (const std::string& name : c.chain) {
    folder /= name;
    inside += "/" + name;
  }
  fs::create_directories(folder);
  std::ofstream(folder / "database.gz").close();
  std::vector<std::string> every = kPrintable;
  every.insert(every.end(), {kEsc, kInvalid, kFormat});
  for (const std::string& name : every) {
    fs::create_directories(folder / ("tmp-" + name));
    std::ofstream(folder / ("tmp-" + name) / "files.txt").close();
  }

  ASSERT_TRUE(OpenBrowser());
  for (const std::string& name : c.chain) {
    ASSERT_TRUE(HighlightDown(Shown(name)));
    Term().Press(Key::kEnter);
  }
  ASSERT_TRUE(Term().WaitForText("──tmp-[red]tag"));
  ASSERT_TRUE(OpenSelection());
  EXPECT_EQ(Box(Term().Snapshot(), "tmp-[red]tag").mark, " ") << Term().Snapshot().Dump();
  Term().Type(U' ');
  ASSERT_TRUE(Term().WaitFor([](const Screen& s) { return Box(s, "All").mark == "X"; }, "All on"));
  ASSERT_TRUE(PressRestoreFromAll());
  ASSERT_TRUE(WaitForStarts(1));

  // What the mount shows: the items whose files.txt it can read.
  const CommandResult found = lab_->Enter({"find", inside, "-mindepth", "2", "-maxdepth", "2",
                                           "-name", "files.txt", "-printf", "%h\\0"});
  std::vector<std::string> readable;
  for (const std::string& path : Split(found.out, '\0'))
    readable.push_back(path.substr(inside.size() + 1));
  std::sort(readable.begin(), readable.end());
  ASSERT_EQ(readable, WithPrefix("tmp-", c.items));

  std::vector<std::string> want = {"-All", "-database"};
  for (const std::string& item : c.items) want.push_back("-tmp-" + item);
  want.push_back("-path");
  want.push_back(inside + "/");
  EXPECT_EQ(ScriptArgs(), want);

  ASSERT_TRUE(Term().WaitForText("finished with status 0"));
  EXPECT_EQ(lab_->Enter({"find", "/", "/tmp", "/root", "/opt/vestrol/lab",
                         fs::current_path().string(), "-maxdepth", "1", "-name", "pwned*"})
                .out,
            "");
  const std::string output = Term().Output();
  EXPECT_EQ(output.find("\x1b]"), std::string::npos);
  EXPECT_EQ(output.find('\x07'), std::string::npos);
  EXPECT_EQ(output.find("\u202E"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileNamesTest,
    testing::Values(
        // The FTP server cannot serve a name with an escape or invalid UTF-8 (the mount shows
        // them changed and cannot open them): those are no items there.
        HostileCase{"Ftp",
                    {},
                    kPrintable,
                    {"$(touch pwned-dollar)", "-rf", "[red]tag", "`touch pwned-tick`;x", "a b  c",
                     "it's \"q\"", kFormat}},
        HostileCase{"Sftp",
                    {"--server", "sftp"},
                    {"$(touch pwned-dollar)", "-rf", "[red]tag", "`touch pwned-tick`;x", "a b  c",
                     "it's \"q\"", kEsc, kInvalid},
                    {"$(touch pwned-dollar)", "-rf", "[red]tag", "`touch pwned-tick`;x", "a b  c",
                     kInvalid, kEsc, "it's \"q\"", kFormat}}),
    CaseName());

}  // namespace
}  // namespace e2e::restore
