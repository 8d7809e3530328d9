/*
 * Checks the trying of settings with a made-up check in place of the storage tool, so no server is
 * contacted. Because the trial file is gone when TrialOutcome returns, the fixture's check records
 * its text and the modes of file and folder while it runs, and the test compares these records
 * afterwards. A second table covers settings that must be turned down before the check is called.
 * After each table case the parent folder has to be empty again.
 */
#include "storage_tool/trial_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace storage_tool {
namespace {

namespace fs = std::filesystem;

// The settings that the form is taken to have read. The remote directory has no leading slash, so
// outcomes show it as "/backups"; a password field of "STORED" counts as untouched.
const ServerConfig kRead = {"lab-ftp", "FTP", "127.0.0.1", "backups", "labftp", "STORED"};

// "Test" with a storage tool stood in for: what it was handed and what the trial file was
// while it ran.
class TrialOutcomeTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvory-trial-test-XXXXXX";
    parent_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(parent_); }

  // Runs TrialOutcome for `shown`, the check answering `answer`.
  std::string Try(const ServerConfig& shown, const storage_tool::ConnectionResult& answer) {
    return TrialOutcome(
        shown, kRead.password,
        [this](const std::string& password) {
          obscured_.push_back(password);
          // The empty string plays the part of a failed obscuring; "unobscurable" is the password
          // that triggers it.
          return password == "unobscurable" ? std::string() : "OBSCURED(" + password + ")";
        },
        [&, this](const std::string& path, const ServerConfig& config) {
          checked_ = true;
          path_ = path;
          std::ifstream in(path);
          std::stringstream text;
          text << in.rdbuf();
          content_ = text.str();
          struct stat file;
          struct stat dir;
          // Becomes 0 when stat fails, which matches neither 0600 nor 0700.
          file_mode_ = stat(path.c_str(), &file) == 0 ? file.st_mode & 07777 : 0;
          dir_mode_ =
              stat(fs::path(path).parent_path().c_str(), &dir) == 0 ? dir.st_mode & 07777 : 0;
          EXPECT_EQ(config.label, shown.label);
          return answer;
        },
        parent_);
  }

  std::string parent_;
  std::vector<std::string> obscured_;
  bool checked_ = false;
  std::string path_, content_;
  unsigned file_mode_ = 0, dir_mode_ = 0;
};

// The settings shown go to a private, owner-only file of their own, with the password as
// "Submit" would store it, and the file and its folder are gone afterwards.
TEST_F(TrialOutcomeTest, TriesTheSettingsShownInAPrivateFileThatIsRemoved) {
  struct Case {
    std::string name;
    std::string password;  // as in the field
    storage_tool::ConnectionResult answer;
    std::vector<std::string> obscured;  // handed to the storage tool
    std::string stored;                 // in the trial file
    std::string said;
  };
  const Case cases[] = {
      {"untouched password",
       "STORED",
       {true, 5, "", ""},
       {},
       "STORED",
       "Connected: 5 entries in /backups"},
      {"typed password",
       "new one",
       {true, 1, "", ""},
       {"new one"},
       "OBSCURED(new one)",
       "Connected: 1 entry in /backups"},
      {"refused login",
       "STORED",
       {false, 0, storage_tool::kReasonLogin, ""},
       {},
       "STORED",
       std::string("Not connected\n") + storage_tool::kReasonLogin},
  };
  for (const Case& c : cases) {
    // The fixture's list grows with each call, so the calls of the previous case are dropped.
    obscured_.clear();
    ServerConfig shown = kRead;
    shown.password = c.password;
    EXPECT_EQ(Try(shown, c.answer), c.said) << c.name;
    EXPECT_EQ(obscured_, c.obscured) << c.name;
    // From here on `shown` describes the expected file: the typed password gives way to the stored
    // one.
    shown.password = c.stored;
    EXPECT_EQ(content_, *FormatServerConfig(shown)) << c.name;
    EXPECT_EQ(file_mode_, 0600u) << c.name;
    EXPECT_EQ(dir_mode_, 0700u) << c.name;
    // Two levels up from the file is the parent, so the folder between was made for this trial.
    EXPECT_EQ(fs::path(path_).parent_path().parent_path(), parent_) << c.name;
    EXPECT_FALSE(fs::exists(fs::path(path_).parent_path())) << c.name;
    EXPECT_TRUE(fs::is_empty(parent_)) << c.name;
  }
}

TEST_F(TrialOutcomeTest, RemoteDirectoryShownAsListed) {
  ServerConfig shown = kRead;
  shown.remote_dir = "/srv/b";
  // Zero entries still count as connected and take the plural, and a path that starts with a slash
  // gets no second one.
  EXPECT_EQ(Try(shown, {true, 0, "", ""}), "Connected: 0 entries in /srv/b");
}

// What cannot be tried is not: the storage tool never runs.
TEST_F(TrialOutcomeTest, SettingsThatCannotBeTriedAreNot) {
  struct Case {
    std::string name;
    ServerConfig shown;
    std::string parent;
    std::string said;
  };
  ServerConfig no_label = kRead;
  no_label.label.clear();
  ServerConfig bad_label = kRead;
  bad_label.label = "lab sftp[x]";
  ServerConfig no_host = kRead;
  no_host.host.clear();
  ServerConfig unobscurable = kRead;
  unobscurable.password = "unobscurable";
  const Case cases[] = {
      {"empty label", no_label, parent_, "Not tested: the server label is empty"},
      {"a label rclone cannot take", bad_label, parent_,
       "Not tested: the server label may not hold \"[\", \"]\""},
      {"empty address", no_host, parent_, "Not tested: the server address is empty"},
      {"obscuring fails", unobscurable, parent_,
       "Not tested: the storage tool could not obscure the password"},
      {"no place for the file", kRead, parent_ + "/missing",
       "Not tested: " + parent_ + "/missing cannot be written: No such file or directory"},
  };
  for (const Case& c : cases) {
    checked_ = false;
    // Called directly and not through Try, because the last case needs a parent of its own: a
    // folder that does not exist, which makes mkdtemp fail.
    const std::string said = TrialOutcome(
        c.shown, kRead.password,
        [](const std::string& p) { return p == "unobscurable" ? "" : "x"; },
        [this](const std::string&, const ServerConfig&) {
          checked_ = true;
          return storage_tool::ConnectionResult{true, 1, "", ""};
        },
        c.parent);
    EXPECT_EQ(said, c.said) << c.name;
    // The wording alone would not show a check that ran and whose answer was thrown away.
    EXPECT_FALSE(checked_) << c.name;
    EXPECT_TRUE(fs::is_empty(parent_)) << c.name;
  }
}

}  // namespace
}  // namespace storage_tool
