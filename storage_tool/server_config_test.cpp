/*
 * Checks reading, writing and judging the server settings against tables of cases, real files in
 * scratch folders and, where it is installed, rclone itself. The replacement tests share a fixture
 * that lists its whole folder, so a forgotten temporary file shows as an extra name. Helpers that
 * change the effective user, the size limit or the umask must put them back, since later tests run
 * in the same process. The label table serves twice: for the wording, and to compare the verdict
 * with rclone's.
 */
#include "storage_tool/server_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <vector>

#include "process/shell.h"

namespace storage_tool {

// Shows a record field by field when a comparison fails.
void PrintTo(const ServerConfig& c, std::ostream* out) {
  *out << "{label=" << testing::PrintToString(c.label)
       << " protocol=" << testing::PrintToString(c.protocol)
       << " host=" << testing::PrintToString(c.host)
       << " remote_dir=" << testing::PrintToString(c.remote_dir)
       << " user=" << testing::PrintToString(c.user)
       << " password=" << testing::PrintToString(c.password) << "}";
}

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The cases expect exactly " = " after a key, so "host=h" gives no host, while "user =  u " keeps
// its extra blanks. In "longer keys first", "xuser = a" already holds "user = a", so the user is
// "a" and the later "user = b" is not reached; "subtype = ftp" makes the protocol FTP in the same
// way. The type must be "ftp" to the letter: "FTP", "ftp " and "ftp\r" fall back to SFTP.
TEST(ParseServerConfigTest, TakesEachValueFromItsFirstMatchInTheWholeOutput) {
  struct Case {
    std::string name;
    std::string output;
    ServerConfig expected;
  };
  const Case cases[] = {
      {"empty", "", {"", "SFTP", "", "", "", ""}},
      {"ftp",
       "[lab1]\ntype = ftp\nhost = 10.0.0.5\nremote_dir = /srv/backups\nuser = admin\n"
       "pass = Xy-z_1\ndisable_epsv = false\n\n",
       {"lab1", "FTP", "10.0.0.5", "/srv/backups", "admin", "Xy-z_1"}},
      {"sftp",
       "[my lab]\ntype = sftp\nhost = backup.example\nremote_dir = /b k\nuser = u\npass = P\n"
       "use_insecure_cipher = true\nmd5sum_command = none\nsha1sum_command = none\n\n",
       {"my lab", "SFTP", "backup.example", "/b k", "u", "P"}},
      {"type s3", "[a]\ntype = s3\n", {"a", "SFTP", "", "", "", ""}},
      {"type upper-case FTP", "[a]\ntype = FTP\n", {"a", "SFTP", "", "", "", ""}},
      {"type ftp with a blank", "[a]\ntype = ftp \n", {"a", "SFTP", "", "", "", ""}},
      {"type missing", "[a]\nhost = h\n", {"a", "SFTP", "h", "", "", ""}},
      {"doubled brackets", "[[lab]]\n", {"lab", "SFTP", "", "", "", ""}},
      {"empty header", "[]\nuser = u\n", {"", "SFTP", "", "", "u", ""}},
      {"only brackets", "[[]]\n", {"", "SFTP", "", "", "", ""}},
      {"bracket inside label", "[a]b]\n", {"a]b", "SFTP", "", "", "", ""}},
      {"open bracket inside label", "[a[]\n", {"a[", "SFTP", "", "", "", ""}},
      {"text around header", "x]y[lab]z\n", {"lab", "SFTP", "", "", "", ""}},
      {"header without close skipped", "[broken\n[real]\n", {"real", "SFTP", "", "", "", ""}},
      {"trailing spaces kept", "host = h  \nuser =  u \n", {"", "SFTP", "h  ", "", " u ", ""}},
      {"carriage return kept",
       "[a]\r\ntype = ftp\r\npass = p\r\n",
       {"a", "SFTP", "", "", "", "p\r"}},
      {"last line without line feed", "remote_dir = /r", {"", "SFTP", "", "/r", "", ""}},
      {"no blanks around equals", "host=h\nuser =u\n", {"", "SFTP", "", "", "", ""}},
      {"two sections mix",
       "[one]\ntype = ftp\nhost = a\n\n[two]\ntype = sftp\nhost = b\nuser = bob\n",
       {"one", "FTP", "a", "", "bob", ""}},
      {"longer keys first",
       "[s]\nxuser = a\nuser = b\nbypass = c\npass = d\nsubtype = ftp\ntype = sftp\n"
       "ssh_host = e\nhost = f\nold_remote_dir = g\nremote_dir = h\n",
       {"s", "FTP", "e", "g", "a", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseServerConfig(c.output), c.expected) << c.name;
}

TEST(FormatServerConfigTest, WritesTheSectionForItsProtocol) {
  struct Case {
    std::string name;
    ServerConfig config;
    std::string text;
  };
  const Case cases[] = {
      {"ftp",
       {"lab1", "FTP", "10.0.0.5", "/srv/backups", "admin", "Xy-z_1"},
       "[lab1]\ntype = ftp\nhost = 10.0.0.5\nremote_dir = /srv/backups\nuser = admin\n"
       "pass = Xy-z_1\ndisable_epsv = false\n"},
      {"sftp",
       {"my lab", "SFTP", "h", "/b k", " u ", "P"},
       "[my lab]\ntype = sftp\nhost = h\nremote_dir = /b k\nuser =  u \npass = P\n"
       "use_insecure_cipher = true\nmd5sum_command = none\nsha1sum_command = none\n"},
      {"ftp empty values",
       {"", "FTP", "", "", "", ""},
       "[]\ntype = ftp\nhost = \nremote_dir = \nuser = \npass = \ndisable_epsv = false\n"},
      {"sftp empty values",
       {"", "SFTP", "", "", "", ""},
       "[]\ntype = sftp\nhost = \nremote_dir = \nuser = \npass = \n"
       "use_insecure_cipher = true\nmd5sum_command = none\nsha1sum_command = none\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatServerConfig(c.config), c.text) << c.name;

  // The protocol is compared whole and with case: even the lower-case "ftp" that belongs in the
  // file is refused as a setting, as is "FTP " with a blank.
  for (const std::string protocol : {"ftp", "sftp", "", "Ftp", "FTP ", "S3"}) {
    EXPECT_EQ(FormatServerConfig({"a", protocol, "h", "/r", "u", "p"}), std::nullopt) << protocol;
  }
}

// Shared by the round trip in memory and the one through rclone. Each needs a protocol that can be
// formatted, since both tests call value() on the result. The label outside ASCII is one that
// LabelProblem refuses but the file still carries.
const ServerConfig kRoundTrips[] = {
    {"lab1", "FTP", "10.0.0.5", "/srv/backups", "admin", "Xy-z_1"},
    {"my lab", "SFTP", "backup.example", "/b k/'q'", "ad min", "P_q-0"},
    {"caf\xc3\xa9", "SFTP", "h", "/\xe6\x97\xa5", "u", "p"},
    {"", "FTP", "", "", "", ""},
};

// Holds for values without line breaks or text that looks like a later key: a host of "x user = y"
// would be read back with "y" as the user.
TEST(FormatServerConfigTest, ParsingTheTextGivesTheSettingsBack) {
  for (const ServerConfig& config : kRoundTrips) {
    EXPECT_EQ(ParseServerConfig(FormatServerConfig(config).value()), config);
  }
}

// A file that cannot be opened reads as "", the same as an empty one, so a caller that must tell
// them apart has to check separately.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder that other users may enter, for the test that drops root's rights.
class ReplaceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvory-config-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    // mkdtemp makes the folder with mode 0700, which would keep kNobody from reaching the case
    // folders inside it.
    chmod(dir_.c_str(), 0755);
    path_ = dir_ + "/backup.cfg";
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0755);
    fs::remove_all(dir_);
  }

  // The mode is set after the file is made, because the umask narrows the one used at creation:
  // under 022, 0666 would end as 0644.
  void WriteOld(const std::string& path, mode_t mode) {
    std::ofstream(path) << kOld;
    chmod(path.c_str(), mode);
  }

  // Every name under the folder, to show that nothing was left behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    // Symbolic links are listed but not entered, so a link loop does not trap the walk. Names are
    // relative, as the scratch folder's own name differs on each run.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      names.insert(entry.path().lexically_relative(dir_));
    }
    return names;
  }

  // The second section shows that the whole file is replaced: nothing of it may be left once kNew
  // is in place.
  static constexpr char kOld[] = "[old]\ntype = ftp\nhost = old\n\n[other]\ntype = s3\n";
  static constexpr char kNew[] = "[new]\ntype = sftp\n";
  std::string dir_;
  std::string path_;
};

TEST_F(ReplaceFileTest, NewFileIsForItsOwnerOnly) {
  // With no umask, the 0600 found below can only come from the function itself; a mask of 077
  // would hide a file created too open. The umask belongs to the whole process, so it is put back
  // at once.
  const mode_t saved_umask = umask(0);
  EXPECT_TRUE(ReplaceFileAtomically(path_, kNew));
  umask(saved_umask);
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(path_), kNew);
  EXPECT_EQ(Names(), std::set<std::string>{"backup.cfg"});
}

// Whatever mode the old file had, the new one is its owner's alone: it holds the password.
TEST_F(ReplaceFileTest, ExistingFileKeepsItsOwnerAndIsClosedToOthers) {
  WriteOld(path_, 0644);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
  }
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  EXPECT_TRUE(ReplaceFileAtomically(path_, kNew));
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  // A rename puts a new inode in place, owned by whoever created it, so as root these hold only if
  // owner and group were carried over explicitly.
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (root) {
    EXPECT_EQ(after.st_uid, kNobody);
  }
  EXPECT_EQ(ReadFile(path_), kNew);
  EXPECT_EQ(Names(), std::set<std::string>{"backup.cfg"});
}

// The relative target counts from the link's folder, not from the working directory. Renaming over
// path_ itself would turn the link into a plain file, and insisting that the target exists would
// fail in the dangling case.
TEST_F(ReplaceFileTest, LinkStaysAndTheFileItLeadsToIsReplaced) {
  struct Case {
    std::string name;
    bool target_exists;
  };
  for (const Case& c : {Case{"existing target", true}, Case{"dangling link", false}}) {
    fs::create_directory(dir_ + "/store");
    if (c.target_exists) WriteOld(dir_ + "/store/real.cfg", 0644);
    fs::create_symlink("store/real.cfg", path_);
    EXPECT_TRUE(ReplaceFileAtomically(path_, kNew)) << c.name;
    EXPECT_TRUE(fs::is_symlink(path_)) << c.name;
    EXPECT_EQ(fs::read_symlink(path_), "store/real.cfg") << c.name;
    EXPECT_EQ(ReadFile(dir_ + "/store/real.cfg"), kNew) << c.name;
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << c.name;
    const std::set<std::string> names = {"backup.cfg", "store", "store/real.cfg"};
    EXPECT_EQ(Names(), names) << c.name;
    fs::remove_all(dir_ + "/store");
    fs::remove(path_);
  }
}

// Takes away root's power to write anywhere, for as long as it lives.
class AsNobody {
 public:
  // Only the effective user changes. The real and saved user ids stay root's, which lets the
  // destructor go back to 0. Without root there is nothing to drop and the object does nothing.
  AsNobody() : root_(geteuid() == 0) {
    if (root_) {
      EXPECT_EQ(seteuid(kNobody), 0);
    }
  }
  ~AsNobody() {
    if (root_) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }

 private:
  bool root_;
};

// Lets no file grow beyond a few bytes, for as long as it lives.
class TinyFileLimit {
 public:
  // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with EFBIG instead, the "File too large" that the test expects. Of the 18 bytes in
  // kNew, 4 fit and the next attempt fails.
  TinyFileLimit() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops. Lowering the hard one could not be undone without root's rights.
    const rlimit tiny = {4, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~TinyFileLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_;
};

// In each case arrange sets the scene, the names and any old text are noted, and replace has to
// fail. The notes are taken after arrange, since what it put there has to survive too.
TEST_F(ReplaceFileTest, FailureLeavesTheOldFileWholeAndNothingBehind) {
  struct Case {
    std::string name;
    std::function<void(const std::string& dir, const std::string& path)> arrange;
    std::function<bool(const std::string& path, std::string* reason)> replace;
    std::string reason;  // how the failure is told, after the path
  };
  const auto plain = [](const std::string& path, std::string* reason) {
    return ReplaceFileAtomically(path, kNew, reason);
  };
  const Case cases[] = {
      {"unwritable directory",
       [this](const std::string& dir, const std::string& path) {
         WriteOld(path, 0666);
         chmod(dir.c_str(), 0555);
       },
       [](const std::string& path, std::string* reason) {
         // The old file is 0666, so it is the folder's 0555 that stops the write. The rights
         // return when this object goes, after the call has ended.
         AsNobody nobody;
         return ReplaceFileAtomically(path, kNew, reason);
       },
       " cannot be written: Permission denied"},
      {"write cut short",
       [this](const std::string&, const std::string& path) { WriteOld(path, 0600); },
       [](const std::string& path, std::string* reason) {
         TinyFileLimit limit;
         return ReplaceFileAtomically(path, kNew, reason);
       },
       "backup.cfg cannot be written: File too large"},
      {"directory in the file's place",
       [](const std::string&, const std::string& path) {
         fs::create_directory(path);
         std::ofstream(path + "/inside") << kOld;
       },
       plain, "backup.cfg is not a file"},
      {"link loop",
       [](const std::string& dir, const std::string& path) {
         fs::create_symlink(path, dir + "/loop");
         fs::create_symlink(dir + "/loop", path);
       },
       plain, "backup.cfg leads nowhere"},
      {"missing directory", [](const std::string&, const std::string&) {},
       [](const std::string& path, std::string* reason) {
         return ReplaceFileAtomically(path + ".d/x.cfg", kNew, reason);
       },
       "backup.cfg.d cannot be written: No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string dir = dir_ + "/case";
    fs::create_directory(dir);
    chmod(dir.c_str(), 0755);
    const std::string path = dir + "/backup.cfg";
    c.arrange(dir, path);
    const std::set<std::string> before = Names();
    std::error_code error;
    // With the error code a link loop counts as no regular file; the overload without it would
    // throw.
    const bool had_file = fs::is_regular_file(path, error);
    const std::string old_text = had_file ? ReadFile(path) : "";
    std::string reason;
    EXPECT_FALSE(c.replace(path, &reason)) << c.name;
    EXPECT_TRUE(reason.starts_with(dir) && reason.ends_with(c.reason)) << c.name << ": " << reason;
    // Undoes the 0555 of the first case, under which a user other than root could not remove the
    // folder's entries.
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(Names(), before) << c.name;
    if (had_file) {
      EXPECT_EQ(ReadFile(path), old_text) << c.name;
    }
    fs::remove_all(dir);
  }
}

// What is written reads back through Debian's rclone as the same settings.
TEST_F(ReplaceFileTest, RcloneReadsBackWhatWasWritten) {
  if (access("/usr/bin/rclone", X_OK) != 0) GTEST_SKIP() << "rclone is not installed";
  WriteOld(path_, 0600);
  for (const ServerConfig& config : kRoundTrips) {
    // rclone refuses to load a file whose section has no name.
    if (config.label.empty()) continue;
    ASSERT_TRUE(ReplaceFileAtomically(path_, FormatServerConfig(config).value()));
    const std::string shown =
        process::RunCmd("/usr/bin/rclone --config " + process::ShellQuote(path_) + " config show");
    EXPECT_EQ(ParseServerConfig(shown), config) << shown;
  }
}

// Labels and what the form says of them; "" for those that rclone keeps and finds.
struct LabelCase {
  std::string label;
  std::string problem;
};
// Forbidden characters are told before the other rules: "-[" is reported for "[" alone. Each is
// named once, in order of appearance, so the second line feed in "a\r\nb\n" adds nothing. After
// four the list is cut: "!#$%&*" names "!", "#", "$" and "%", then "and others". A byte that is
// not UTF-8 shows as U+FFFD. Some literals are split because a hex escape would swallow the "b"
// after it.
const LabelCase kLabels[] = {
    {"lab-ftp", ""},
    {"lab sftp", ""},
    {"a.b_c-d 9", ""},
    {"lab  ftp-", ""},
    {"..", ""},
    {"default", ""},
    {"", "the server label is empty"},
    {"lab sftp[x]", R"(the server label may not hold "[", "]")"},
    {"[lab]", R"(the server label may not hold "[", "]")"},
    {"a.b+c@d_e", R"(the server label may not hold "+", "@")"},
    {"a:b", R"(the server label may not hold ":")"},
    {"a/b", R"(the server label may not hold "/")"},
    {"a=b;c#d", R"(the server label may not hold "=", ";", "#")"},
    {"it's \"x\"", R"(the server label may not hold "'", '"')"},
    {"a\tb", "the server label may not hold a tab"},
    {"a\nb", "the server label may not hold a line break"},
    {"a\r\nb\n", "the server label may not hold a carriage return, a line break"},
    {"x\x1b[31m", R"(the server label may not hold U+001B, "[")"},
    {"a\xe2\x80\xae"
     "b",
     "the server label may not hold U+202E"},
    {"\xc3\xa9", "the server label may not hold \"\xc3\xa9\""},
    {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
     "the server label may not hold \"\xc3\xa9\", \"\xe6\x97\xa5\", \"\xe6\x9c\xac\""},
    {"a\xff"
     "b",
     "the server label may not hold \"\xef\xbf\xbd\""},
    {"!#$%&*", R"(the server label may not hold "!", "#", "$", "%" and others)"},
    {"-lead", R"(the server label may not start with "-")"},
    {"-", R"(the server label may not start with "-")"},
    {"-[", R"(the server label may not hold "[")"},
    {" lead", "the server label may not start with a space"},
    {" ", "the server label may not start with a space"},
    {"trail ", "the server label may not end with a space"},
    {"DEFAULT", R"(the server label may not be "DEFAULT")"},
};

TEST(LabelProblemTest, NamesWhatTheFileOrRcloneCannotCarry) {
  for (const LabelCase& c : kLabels) {
    EXPECT_EQ(LabelProblem(c.label), c.problem) << testing::PrintToString(c.label);
  }
}

// Whether Debian's rclone keeps `label` and finds the remote that it names: the section that
// FormatServerConfig writes comes back from `config show` with the same label, and a remote of
// that name, given as the mount gives it (with no "--" before it), lists `listed`.
bool RcloneTakes(const std::string& label, const std::string& config_path,
                 const std::string& listed) {
  const ServerConfig config = {label, "SFTP", "h", "", "u", "p"};
  if (!ReplaceFileAtomically(config_path, FormatServerConfig(config).value())) return false;
  const process::ProcessResult shown =
      process::RunProgram({"/usr/bin/rclone", "--config", config_path, "config", "show"});
  // Catches names that change on reading: "trail " comes back as "trail", and "DEFAULT" without
  // its header, so with an empty label.
  if (ParseServerConfig(shown.output).label != label) return false;
  // The same name now stands for a remote on the local disk, so the lookup can be tried without a
  // server.
  if (!ReplaceFileAtomically(config_path, "[" + label + "]\ntype = local\n")) return false;
  const process::ProcessResult listing = process::RunProgram(
      {"/usr/bin/rclone", "--config", config_path, "lsf", label + ":" + listed});
  return listing.exit_status == 0 && listing.output == "marker\n";
}

// The labels that the form takes are exactly those that rclone keeps and finds.
TEST(LabelProblemTest, AgreesWithRclone) {
  if (access("/usr/bin/rclone", X_OK) != 0) GTEST_SKIP() << "rclone is not installed";
  char pattern[] = "/tmp/halvory-label-test-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  fs::create_directory(dir + "/listed");
  std::ofstream(dir + "/listed/marker") << "x";
  // Each label in a file of its own, all at once: rclone takes a while to start.
  std::vector<std::future<bool>> taken;
  // launch::async gives each label its own thread; the default policy could put the runs off until
  // get() and do them in turn. Numbered file names keep them from overwriting each other's
  // configuration.
  for (size_t i = 0; i < std::size(kLabels); ++i) {
    taken.push_back(std::async(std::launch::async, RcloneTakes, kLabels[i].label,
                               dir + "/" + std::to_string(i) + ".cfg", dir + "/listed"));
  }
  for (size_t i = 0; i < std::size(kLabels); ++i) {
    // get() waits for the run. An EXPECT goes on after a mismatch, so all runs have ended before
    // the folder is removed.
    EXPECT_EQ(taken[i].get(), LabelProblem(kLabels[i].label).empty())
        << testing::PrintToString(kLabels[i].label);
  }
  fs::remove_all(dir);
}

// The password read is "Xy-z_1" throughout the table. The list of calls shows more than the result
// does: an untouched field must not reach the obscuring function, and a changed one, even when
// emptied, must reach it once and as typed.
TEST(PasswordToStoreTest, OnlyAChangedFieldIsObscured) {
  struct Case {
    std::string name;
    std::string field;
    std::string stored;
    std::vector<std::string> obscured;
  };
  const Case cases[] = {
      {"untouched", "Xy-z_1", "Xy-z_1", {}},
      {"one character changed", "Xy-z_2", "OBSCURED(Xy-z_2)", {"Xy-z_2"}},
      {"prefix of the old one", "Xy-z_", "OBSCURED(Xy-z_)", {"Xy-z_"}},
      {"emptied", "", "OBSCURED()", {""}},
      {"new password", "new secret", "OBSCURED(new secret)", {"new secret"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    const auto obscure = [&calls](const std::string& plain) {
      calls.push_back(plain);
      return "OBSCURED(" + plain + ")";
    };
    EXPECT_EQ(PasswordToStore(c.field, "Xy-z_1", obscure), c.stored) << c.name;
    EXPECT_EQ(calls, c.obscured) << c.name;
  }
  EXPECT_EQ(PasswordToStore("", "", [](const std::string&) { return std::string("X"); }), "");
}

}  // namespace
}  // namespace storage_tool
