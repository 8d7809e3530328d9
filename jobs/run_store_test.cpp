/*
 * Checks the text form of a run's record and the folder that keeps those records and their
 * compressed logs. The record tests work in memory: they format a record, parse it back, then
 * damage the text one way at a time and expect nothing. The store tests need root and a real
 * folder under /tmp, because owners, modes, links and file size limits are what they exercise.
 * Each of them calls Prepare before it adds runs, and AddRun takes a run through the order the
 * store expects: Add gives the name, KeepLog fills in the log fields, Update writes them. Expected
 * texts and names are compared exactly, so a changed wording or name format fails here.
 */
#include "jobs/run_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace jobs {
namespace {

namespace fs = std::filesystem;
using State = RunResult::State;

// An owner other than root, for planted files that the store has to refuse.
constexpr uid_t kOther = 65534;
// 2026-12-17 03:12:05 UTC
constexpr std::time_t kStart = 1797477125;

// A file that cannot be opened reads as "", the same as an empty one, so a check that needs the
// file to exist must test that as well.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of its statement, so the text is in the file before
// its mode and owner change. The explicit chmod makes the mode independent of the umask. A failed
// ASSERT leaves only this helper; the calling test goes on.
void WriteAll(const fs::path& path, const std::string& text, mode_t mode = 0600, uid_t owner = 0) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

// A run that lasted 60 seconds and is marked complete, so Rotate may remove it. It has no name
// yet: Add sets that from the kind and start.
RunRecord Finished(RunKind kind, std::time_t start, RunResult result = {State::kExited, 0}) {
  return RunRecord{.kind = kind,
                   .start = start,
                   .end = start + 60,
                   .result = result,
                   .arguments = {"-lab", "-database"},
                   .server = "lab-ftp",
                   .complete = true};
}

// Everything a record holds, and values that a line-based file must carry without a change.
RunRecord Odd() {
  // The arguments hold a real newline, a tab, an empty string, UTF-8, an escape byte and a DEL.
  // The backslash before x41 is literal text and must not come back as the letter A. The log has
  // the same stem as the name, "-2" included, which the parser insists on.
  RunRecord record{.name = "restore-20261217T031205Z-2.run",
                   .kind = RunKind::kRestore,
                   .start = kStart,
                   .end = kStart + 725,
                   .result = {State::kKilled, 9},
                   .arguments = {"-labs", "-path", "/tmp/kiv-bkp-storage/new\nline\\x41\tz/", "",
                                 "Grüße \x1b[31m\x7f"},
                   .server = "lab ftp",
                   .reason = "",
                   .log = "restore-20261217T031205Z-2.log.gz",
                   .lines = 1000000,
                   .error_lines = 12,
                   .warning_lines = 3,
                   .complete = true,
                   .job = {4242, 123456789},
                   .watcher = {4240, 123456700},
                   .boot_id = "2c3d5e6f-0000-4000-8000-000000000001"};
  return record;
}

TEST(RunRecordTest, WrittenAndReadBackWhole) {
  const RunRecord odd = Odd();
  std::optional<RunRecord> read = ParseRecord(FormatRecord(odd), odd.name);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, odd);

  // A run that never started has no end, job or log, so this covers the optional fields when they
  // are left out.
  RunRecord not_started{.name = "restore-20261217T031205Z.run",
                        .kind = RunKind::kRestore,
                        .start = kStart,
                        .result = {State::kNotStarted, 0},
                        .reason = "Unable to mount storage server — the server refused the login"};
  read = ParseRecord(FormatRecord(not_started), not_started.name);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, not_started);
  // The missing end must come back as no value, not as time 0.
  EXPECT_FALSE(read->end);
  // A line a field, whatever the values hold.
  const std::string text = FormatRecord(odd);
  // The newline inside the path argument would make this 22 if it were written raw. A new field in
  // the format changes this number too.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21) << text;
}

TEST(RunRecordTest, OnlyAWholeRecordOfItsOwnNameIsOne) {
  const RunRecord odd = Odd();
  const std::string text = FormatRecord(odd);
  // Cut anywhere, it is no record: not even cut right after a whole line.
  for (size_t size = 0; size < text.size(); ++size) {
    // The sizes run from 0 to one byte short of the whole, so even a record that lacks only its
    // last byte is refused.
    EXPECT_FALSE(ParseRecord(text.substr(0, size), odd.name)) << size;
  }
  // Changes the first match in a copy of the text. If `from` is not there, find gives npos and
  // replace throws, so a case that no longer fits the format fails loudly instead of testing an
  // unchanged record.
  const auto replaced = [&text](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // `name` is only the label for a failure; `file` is the file name that the text is parsed under.
  struct Case {
    std::string name;
    std::string text;
    std::string file;
  };
  // Each case breaks one thing in a record that is otherwise whole. The first four keep the text
  // and change only the file name, so they show that the name is checked against the content. The
  // log cases show that a record can name only the log of its own stem, never a path elsewhere.
  const Case cases[] = {
      {"another kind's name", text, "backup-20261217T031205Z-2.run"},
      {"a name of no run", text, "restore-latest.run"},
      {"a name with a zero count", text, "restore-20261217T031205Z-02.run"},
      {"no .run", text, "restore-20261217T031205Z-2"},
      {"another run's log",
       replaced("log restore-20261217T031205Z-2", "log restore-20261217T031205Z"), odd.name},
      {"a log elsewhere", replaced("log restore-20261217T031205Z-2.log.gz", "log ../../etc/shadow"),
       odd.name},
      {"a field twice", replaced("lines 1000000\n", "lines 1000000\nlines 7\n"), odd.name},
      {"a field unknown", replaced("lines 1000000\n", "lines 1000000\ncolour red\n"), odd.name},
      {"a field missing", replaced("server lab ftp\n", ""), odd.name},
      {"a raw control byte", replaced("lab ftp", "lab\tftp"), odd.name},
      {"a broken escape", replaced("lab ftp", "lab\\q"), odd.name},
      {"a count that is no number", replaced("lines 1000000", "lines 1e6"), odd.name},
      {"a result of no kind", replaced("result killed 9", "result lost"), odd.name},
      {"a signal of no number", replaced("result killed 9", "result killed 99"), odd.name},
      {"another format", replaced("halvory-backup run 1", "halvory-backup run 2"), odd.name},
      {"something after its end", text + "kind backup\n", odd.name},
      {"empty", "", odd.name},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseRecord(c.text, c.file)) << c.name;
}

// The first run of a second has no number and the next one is "-2", which is why "-1" is refused
// along with a bare "-". The other refused stems lack a digit of the date, the closing Z, or the
// time altogether.
TEST(RunRecordTest, Names) {
  EXPECT_EQ(RunStem(RunKind::kBackup, kStart), "backup-20261217T031205Z");
  EXPECT_EQ(RunStem(RunKind::kRestore, kStart, 3), "restore-20261217T031205Z-3");
  EXPECT_EQ(KindOfStem("restore-20261217T031205Z-3"), RunKind::kRestore);
  EXPECT_EQ(KindOfStem("backup-20261217T031205Z"), RunKind::kBackup);
  for (const char* stem : {"backup-2026121T031205Z", "backup-20261217T031205", "backup-latest",
                           "backup-20261217T031205Z-1", "backup-20261217T031205Z-", "notes"}) {
    EXPECT_FALSE(KindOfStem(stem)) << stem;
  }
}

// A history folder of root's under /tmp, as /var/log/halvory-backup would be.
class RunStoreTest : public testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs. The time zone is fixed
  // so that no local time depends on the machine; tzset makes the C library take up the new TZ,
  // which then stays set for the rest of the process.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (files of other owners)";
    setenv("TZ", "UTC", 1);
    tzset();
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/halvory-run-store-test-XXXXXX";
    top_ = mkdtemp(pattern);
    // Only the path is set. The folder itself is left for Prepare to create, or for a test to put
    // something else in its place.
    folder_ = top_ / "halvory-backup";
  }
  void TearDown() override {
    // top_ is still empty when SetUp skipped the test, and then there is nothing to remove.
    if (!top_.empty()) fs::remove_all(top_);
  }
  // Stores made here share one folder, so a test can fill it under the default limits and rotate
  // it under tighter ones.
  RunStore Store(RunLimits limits = {}) const { return RunStore(folder_, limits); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    // Includes files whose names begin with a dot, which is how a temporary file left by a write
    // would show up. The sort is by byte: a dot comes before capitals, and capitals before small
    // letters.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps the order that List gives, since that order is part of what is tested.
  std::vector<std::string> Listed(const RunStore& store) const {
    std::vector<std::string> names;
    for (const RunRecord& record : store.List()) names.push_back(record.name);
    return names;
  }
  // Keeps the log at `path` for `record`.
  static std::string Keep(const RunStore& store, RunRecord& record, const fs::path& path) {
    // Returns "" on success, otherwise the reason from whichever step failed. The descriptor
    // belongs to the caller, so it is closed here whether or not the log was kept.
    std::string reason;
    const int log = OpenJobLog(path, reason);
    if (log < 0) return reason;
    reason = store.KeepLog(record, log);
    close(log);
    return reason;
  }
  // Adds a finished run with a kept log of `log` bytes.
  RunRecord AddRun(const RunStore& store, RunRecord record, const std::string& log = "step\n") {
    // KeepLog names the log after the record, so Add must come first; it changes only `record` in
    // memory, so Update must follow to store the log's name and counts. The source log lies in
    // top_, outside the history, and is overwritten by each call. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(store.Add(record), "");
    const fs::path source = top_ / "log";
    WriteAll(source, log);
    EXPECT_EQ(Keep(store, record, source), "");
    EXPECT_EQ(store.Update(record), "");
    return record;
  }

  // The parent of the history folder; source logs and link targets go here so that they do not
  // appear in Names().
  fs::path top_;
  fs::path folder_;
};

TEST_F(RunStoreTest, RunsAreAddedNamedAndListedNewestFirst) {
  const RunStore store = Store();
  ASSERT_EQ(store.Prepare(), "");
  struct stat info;
  ASSERT_EQ(lstat(folder_.c_str(), &info), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of those may be set
  // either.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  RunRecord first = Finished(RunKind::kBackup, kStart);
  RunRecord same_second = Finished(RunKind::kBackup, kStart, {State::kExited, 3});
  RunRecord restore = Finished(RunKind::kRestore, kStart + 3600);
  ASSERT_EQ(store.Add(first), "");
  ASSERT_EQ(store.Add(same_second), "");
  ASSERT_EQ(store.Add(restore), "");
  EXPECT_EQ(first.name, "backup-20261217T031205Z.run");
  EXPECT_EQ(same_second.name, "backup-20261217T031205Z-2.run");
  EXPECT_EQ(restore.name, "restore-20261217T041205Z.run");
  // The restore started an hour later and comes first. The two backups share a second, so the
  // later name, "-2", goes before the plain one.
  EXPECT_EQ(Listed(store), (std::vector<std::string>{restore.name, same_second.name, first.name}));
  ASSERT_EQ(stat((folder_ / first.name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  first.result = {State::kKilled, 15};
  ASSERT_EQ(store.Update(first), "");
  // Read returns an optional, so this fails both when the record is missing and when any field
  // differs.
  EXPECT_EQ(store.Read(first.name), first);
  ASSERT_EQ(store.Remove(same_second), "");
  EXPECT_EQ(Listed(store), (std::vector<std::string>{restore.name, first.name}));
  // Nothing but the records: no file that a write left behind.
  EXPECT_EQ(Names(), (std::vector<std::string>{first.name, restore.name}));
}

TEST_F(RunStoreTest, WhatIsNoWholeRecordOfRootsIsNoRun) {
  const RunStore store = Store();
  ASSERT_EQ(store.Prepare(), "");
  RunRecord run = Finished(RunKind::kBackup, kStart);
  ASSERT_EQ(store.Add(run), "");
  // A whole record for 03:12:06, the second that the planted names carry. What makes a planted
  // file no run is therefore how it was planted, not a mismatch with its name.
  const std::string text = FormatRecord(Finished(RunKind::kBackup, kStart + 1));
  const fs::path elsewhere = top_ / "elsewhere.run";
  WriteAll(elsewhere, text);
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
  };
  // The FIFO has no writer, so a store that opened it with a blocking read would hang here rather
  // than fail. The huge file begins with a whole record followed by 131072 bytes more.
  const Case cases[] = {
      {"empty", [](const fs::path& p) { WriteAll(p, ""); }},
      {"torn", [&](const fs::path& p) { WriteAll(p, text.substr(0, text.size() / 2)); }},
      {"foreign text", [](const fs::path& p) { WriteAll(p, "notes of the administrator\n"); }},
      {"another account's", [&](const fs::path& p) { WriteAll(p, text, 0600, kOther); }},
      {"a link to a record", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"huge", [&](const fs::path& p) { WriteAll(p, text + std::string(1 << 17, '#')); }},
  };
  for (const Case& c : cases) {
    // The case's index plus 2 gives the numbers "-2" to "-9", all of them valid in a run's name,
    // so no case is refused for its name alone.
    const fs::path planted =
        folder_ / ("backup-20261217T031206Z-" + std::to_string(&c - cases + 2) + ".run");
    c.plant(planted);
    EXPECT_EQ(Listed(store), std::vector<std::string>{run.name}) << c.name;
    EXPECT_FALSE(store.Read(planted.filename())) << c.name;
    // Takes the planted file away so that the next case stands alone. For the link this removes
    // the link and leaves its target.
    fs::remove(planted);
  }
  // Other files in the folder are no runs either, and the rotation leaves them be.
  WriteAll(folder_ / "README", "kept by hand\n");
  // A whole record under a name that is no run's: the content alone does not make it one.
  WriteAll(folder_ / "backup-notes.run", text);
  EXPECT_EQ(Listed(store), std::vector<std::string>{run.name});
  ASSERT_EQ(store.Rotate(), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"README", run.name, "backup-notes.run"}));
}

TEST_F(RunStoreTest, ALinkOrAFolderOthersMayWriteHoldsNoHistory) {
  const RunStore store = Store();
  // A proper history with one run in it, so an empty list through the link below means that the
  // link was refused, not that there was nothing to find.
  const fs::path real = top_ / "real";
  {
    const RunStore real_store(real);
    ASSERT_EQ(real_store.Prepare(), "");
    RunRecord run = Finished(RunKind::kBackup, kStart);
    ASSERT_EQ(real_store.Add(run), "");
  }
  fs::create_directory_symlink(real, folder_);
  EXPECT_TRUE(store.List().empty());
  EXPECT_EQ(store.Prepare(), "Refused " + folder_.string() + ": a symbolic link of root");
  RunRecord run = Finished(RunKind::kBackup, kStart + 5);
  EXPECT_NE(store.Add(run), "");
  // The refused Add must not have written through the link: the real folder still holds just its
  // one record.
  EXPECT_EQ(std::distance(fs::directory_iterator(real), fs::directory_iterator()), 1);

  fs::remove(folder_);
  fs::create_directory(folder_);
  // Set separately because the umask would take write bits away from the mode given at creation.
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  EXPECT_TRUE(store.List().empty());
  EXPECT_NE(store.Add(run), "");
  // Prepare refuses a folder that others may write; it does not tighten the mode and carry on,
  // since files in it could already be someone else's.
  EXPECT_NE(store.Prepare(), "");

  // A folder that cannot be made says why in the system's words.
  const RunStore nowhere(top_ / "missing" / "halvory-backup");
  EXPECT_EQ(nowhere.Prepare(), (top_ / "missing" / "halvory-backup").string() +
                                   ": No such file or directory");
}

TEST_F(RunStoreTest, AKeptLogIsCountedAsTheViewShowsItAndReadBackAsWritten) {
  const RunStore store = Store();
  ASSERT_EQ(store.Prepare(), "");
  // As screen writes a log: CR LF, colours, a progress line overwritten by carriage returns.
  const std::string log =
      "kiv_backup.sh: started\r\n"
      "\x1b[31mERROR\x1b[0m: disk full\r\n"
      "copy 10%\rcopy 100% Warning: slow\r\n"
      "all done: errorless\r\n"
      "error and warning: an error line\r\n"
      "rsync: failed to open\r\n"
      "last line without a newline";
  RunRecord run = AddRun(store, Finished(RunKind::kBackup, kStart), log);
  EXPECT_EQ(run.log, "backup-20261217T031205Z.log.gz");
  // The last line counts although no newline ends it, and the line with a lone carriage return in
  // its middle counts once.
  EXPECT_EQ(run.lines, 7u);
  // The coloured ERROR line, "error and warning" and "failed to open". "errorless" does not count,
  // since the word has to stand by itself.
  EXPECT_EQ(run.error_lines, 3u);
  // Only the "Warning: slow" line. The line with both words counts as an error and not a second
  // time as a warning.
  EXPECT_EQ(run.warning_lines, 1u);
  EXPECT_EQ(store.Read(run.name), run);
  struct stat info;
  ASSERT_EQ(stat((folder_ / run.log).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // gzip, as zless reads it.
  const std::string kept = ReadAll(folder_ / run.log);
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept.substr(0, 2), "\x1f\x8b");

  std::string read;
  std::string reason;
  EXPECT_TRUE(store.ReadLog(
      run,
      [&read](std::string_view block) {
        read += block;
        return true;
      },
      &reason));
  // The log comes back byte for byte, colours and carriage returns included; only the counting
  // looks past them.
  EXPECT_EQ(read, log);

  // A log that the rotation took, and one cut short.
  RunRecord gone = run;
  gone.log = "backup-20261217T031205Z-2.log.gz";
  EXPECT_FALSE(store.ReadLog(
      gone, [](std::string_view) { return true; }, &reason));
  EXPECT_EQ(reason, "The log of this run is no longer kept");
  // A gzip file ends with 8 bytes of checksum and length. Cutting 6 leaves the compressed text
  // whole, so the damage shows only at the very end of the read.
  WriteAll(folder_ / run.log, kept.substr(0, kept.size() - 6));
  EXPECT_FALSE(store.ReadLog(
      run, [](std::string_view) { return true; }, &reason));
  // rfind from position 0 tests for a prefix; the rest of the line is the detail of the damage and
  // is left open.
  EXPECT_EQ(reason.rfind("The kept log is damaged: ", 0), 0u) << reason;
  RunRecord none = Finished(RunKind::kRestore, kStart);
  EXPECT_FALSE(store.ReadLog(
      none, [](std::string_view) { return true; }, &reason));
  EXPECT_EQ(reason, "No log was kept of this run");
}

TEST_F(RunStoreTest, ALogThatIsNotRootsOwnFileIsNotKept) {
  const RunStore store = Store();
  ASSERT_EQ(store.Prepare(), "");
  RunRecord run = Finished(RunKind::kBackup, kStart);
  ASSERT_EQ(store.Add(run), "");
  WriteAll(top_ / "secret", "root only\n");
  fs::create_symlink(top_ / "secret", top_ / "link");
  WriteAll(top_ / "planted", "forged\n", 0666, kOther);
  // A hard link gives root's own file a second name. Owner and mode are right, so only the number
  // of links can tell it from a plain log.
  ASSERT_EQ(link((top_ / "secret").c_str(), (top_ / "second-name").c_str()), 0);
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {"link", "Too many levels of symbolic links"},
      {"planted", "Operation not permitted"},
      {"second-name", "Operation not permitted"},
      {"missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Keep(store, run, top_ / c.name), (top_ / c.name).string() + ": " + c.reason)
        << c.name;
    // The record must not claim a log that was refused.
    EXPECT_EQ(run.log, "") << c.name;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{run.name});
}

// A write that the disk refuses half-way (a file size limit stands in for a full disk): the
// run's old record stays whole, and nothing is left behind.
TEST_F(RunStoreTest, AFailedWriteLeavesTheOldRecordWhole) {
  const RunStore store = Store();
  ASSERT_EQ(store.Prepare(), "");
  RunRecord run = Finished(RunKind::kBackup, kStart);
  ASSERT_EQ(store.Add(run), "");
  const std::string before = ReadAll(folder_ / run.name);
  // Written before the limit is set, since the limit holds for this process's own writes too. A
  // mebibyte of one letter still takes about a thousand bytes compressed, well past 100.
  WriteAll(top_ / "log", std::string(1 << 20, 'x'));

  struct sigaction ignore {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with "File too large",
  // which the store then has to report.
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_action {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  // Only the soft limit is lowered; the hard one stays, so the old value can be put back.
  limit.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  RunRecord changed = run;
  // 20 arguments of 40 bytes make at least 800 bytes, so the record cannot fit in 100 and its
  // write breaks off part of the way.
  changed.arguments.assign(20, std::string(40, 'a'));
  const std::string update = store.Update(changed);
  const std::string keep = Keep(store, changed, top_ / "log");
  RunRecord another = Finished(RunKind::kRestore, kStart);
  another.arguments = changed.arguments;
  const std::string add = store.Add(another);
  // The results were only collected so far. The limit is lifted before they are checked, because
  // the test's own output may go to a file and would be cut as well.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  ASSERT_EQ(sigaction(SIGXFSZ, &old_action, nullptr), 0);

  EXPECT_EQ(update, folder_.string() + ": File too large");
  EXPECT_EQ(keep, folder_.string() + ": File too large");
  EXPECT_EQ(add, folder_.string() + ": File too large");
  EXPECT_EQ(ReadAll(folder_ / run.name), before);
  EXPECT_EQ(changed.log, "");
  EXPECT_EQ(Names(), std::vector<std::string>{run.name});
}

TEST_F(RunStoreTest, RotationKeepsTheLastRunsOfEachKind) {
  const RunStore store = Store({.runs_per_kind = 3});
  ASSERT_EQ(store.Prepare(), "");
  std::vector<RunRecord> backups;
  for (int i = 0; i < 5; ++i) {
    backups.push_back(AddRun(store, Finished(RunKind::kBackup, kStart + i * 86400)));
  }
  // The oldest of all has not ended yet: it stays, and counts.
  RunRecord running{.kind = RunKind::kBackup, .start = kStart - 86400};
  ASSERT_EQ(store.Add(running), "");
  // Older than the backups that are kept, yet it stays: the limit of 3 applies to each kind
  // separately.
  const RunRecord restore = AddRun(store, Finished(RunKind::kRestore, kStart));
  ASSERT_EQ(store.Rotate(), "");
  EXPECT_EQ(Listed(store), (std::vector<std::string>{backups[4].name, backups[3].name,
                                                     backups[2].name, restore.name, running.name}));
  // Their logs went with them.
  EXPECT_FALSE(fs::exists(folder_ / backups[1].log));
  EXPECT_FALSE(fs::exists(folder_ / backups[0].log));
  EXPECT_TRUE(fs::exists(folder_ / backups[2].log));
}

TEST_F(RunStoreTest, RotationKeepsTheHistoryWithinItsSizeOldestFirst) {
  const RunStore unlimited = Store();
  ASSERT_EQ(unlimited.Prepare(), "");
  std::vector<RunRecord> runs;
  std::vector<uint64_t> sizes;
  // Each log is 2000 lines longer than the one before. The scrambled numbers keep gzip from
  // squeezing them all to nearly the same small size.
  for (int i = 0; i < 4; ++i) {
    std::string log;
    for (int line = 0; line < 2000 * (i + 1); ++line)
      log += "step " + std::to_string(line * 7919 % 10007) + "\n";
    runs.push_back(AddRun(unlimited, Finished(RunKind::kBackup, kStart + i), log));
    // Log and record are added up as they lie on disk, compressed, which is what the size limit
    // counts.
    sizes.push_back(fs::file_size(folder_ / runs.back().log) +
                    fs::file_size(folder_ / runs.back().name));
  }
  // Room for the two newest runs, not for a third.
  const uint64_t room = sizes[3] + sizes[2] + sizes[1] / 2;
  // Only the size is limited here; runs_per_kind keeps its default of 50, far above the four runs.
  ASSERT_EQ(Store({.bytes = room}).Rotate(), "");
  EXPECT_EQ(Listed(unlimited), (std::vector<std::string>{runs[3].name, runs[2].name}));
  // The newest run stays even when it alone is too big.
  ASSERT_EQ(Store({.bytes = 1}).Rotate(), "");
  EXPECT_EQ(Listed(unlimited), std::vector<std::string>{runs[3].name});
  EXPECT_TRUE(fs::exists(folder_ / runs[3].log));
}

TEST_F(RunStoreTest, RotationTakesWhatAWriteCutShortLeftBehind) {
  const RunStore store = Store();
  ASSERT_EQ(store.Prepare(), "");
  const RunRecord run = AddRun(store, Finished(RunKind::kBackup, kStart));
  // Sets a file's access and modification times back by `hours`, so that it looks like one left by
  // a write long over.
  const auto age = [this](const std::string& name, int hours) {
    const timeval when[2] = {{time(nullptr) - hours * 3600, 0}, {time(nullptr) - hours * 3600, 0}};
    ASSERT_EQ(utimes((folder_ / name).c_str(), when), 0);
  };
  WriteAll(folder_ / ".backup-20261217T031205Z.run.77.tmp", "half");
  age(".backup-20261217T031205Z.run.77.tmp", 2);
  // Just as unfinished as the one above but new, so it stays: another process may still be writing
  // it.
  WriteAll(folder_ / ".restore-20261217T031205Z.log.gz.78.tmp", "being written now");
  // Goes although it is new, because its name is a run's and no such run is recorded.
  // "notes.log.gz" is not a run's name and stays.
  WriteAll(folder_ / "restore-20261210T031205Z.log.gz", "a log whose record is gone");
  WriteAll(folder_ / "notes.log.gz", "the administrator's");
  ASSERT_EQ(store.Rotate(), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{".restore-20261217T031205Z.log.gz.78.tmp", run.log,
                                               run.name, "notes.log.gz"}));
}

}  // namespace
}  // namespace jobs
