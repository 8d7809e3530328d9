/*
 * Checks how a folder of the mount is read when the mount's own listing may mislead. The path and
 * reason helpers are checked first, as plain string functions. The reading tests then build a
 * small tree in a temporary folder that plays the mount, while FakeServer plays the server and
 * logs each path it is asked about. Each table case compares the state with the reason or the
 * items, and the ReadFolder cases compare the exact sequence of questions too. No real mount or
 * server takes part.
 */
#include "restore_backup/folder_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "restore_backup/test_support.h"

namespace restore_backup {
namespace {

using testing_support::TempFolder;

// The slashes are what can go wrong here. "/srv/b/" joined with "site a/2026-12-01_0300" must show
// a single slash at the seam, and an empty remote directory must give "x", not "/x", which would
// be an absolute path.
TEST(FolderReadTest, PathsBelowTheRemoteDirectory) {
  struct Case {
    std::string folder;
    std::string below;
    std::string remote_dir;
    std::string remote_folder;
  };
  const Case cases[] = {
      {"/tmp/kiv-bkp-storage/2026-12-01_0300/", "2026-12-01_0300", "backups",
       "backups/2026-12-01_0300"},
      {"/tmp/kiv-bkp-storage/site a/2026-12-01_0300", "site a/2026-12-01_0300", "/srv/b/",
       "/srv/b/site a/2026-12-01_0300"},
      {"/tmp/kiv-bkp-storage/x", "x", "", "x"},
      {"/tmp/kiv-bkp-storage/", "", "backups", "backups"},
      {"/tmp/kiv-bkp-storage", "", "", ""},
  };
  for (const Case& c : cases) {
    // The mount point is passed without a trailing slash, while the folders come with and without
    // one; both forms must give the same kind of result.
    EXPECT_EQ(PathBelow("/tmp/kiv-bkp-storage", c.folder), c.below) << c.folder;
    EXPECT_EQ(RemoteFolder(c.remote_dir, c.below), c.remote_folder) << c.folder;
  }
}

// What the storage tool (rclone 1.60, `lsf`) said of a folder that the lab's servers would not
// list (chmod 000), and what the browser says of it.
TEST(FolderReadTest, WhyTheServerWouldNotListIt) {
  struct Case {
    std::string name;
    storage_tool::ConnectionResult check;
    std::string reason;
  };
  // The first case must yield the refusal sentence, the second the reason with its "Reason: "
  // prefix taken off. In the third the output is empty, so the expected words can depend on the
  // reason alone.
  const Case cases[] = {
      {"FTP: the server answers 550, which rclone reports as a missing directory",
       {false, 0, storage_tool::kReasonNoRemoteDir,
        "2026/12/17 23:02:52 ERROR : : error listing: directory not found\n2026/12/17 23:02:52 "
        "Failed to lsf with 2 errors: last error was: error in ListJSON: directory not found\n"},
       "the server will not list it (directory not found)"},
      {"SFTP: the server's own words",
       {false, 0, "Reason: permission denied (error listing: error listing \"\")",
        "2026/12/17 23:02:54 ERROR : : error listing: error listing \"\": permission denied\n"
        "2026/12/17 23:02:54 Failed to lsf with 2 errors: last error was: error in ListJSON: "
        "error listing \"\": permission denied\n"},
       "permission denied (error listing: error listing \"\")"},
      {"no answer in time: nothing said",
       {false, 0, storage_tool::kReasonNoAnswer, ""},
       "the server did not answer in time"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnreadableReason(c.check), c.reason) << c.name;
}

// A server that answers for some folders below its remote directory ("" for the remote
// directory itself), and records what it was asked.
class FakeServer {
 public:
  // The folders it lists; any other is refused with `error`.
  FakeServer(std::vector<std::string> lists, std::string error)
      : lists_(std::move(lists)), error_(std::move(error)) {}
  // The returned check holds a pointer to this object, so the server must outlive it. Each
  // question is logged before it is answered, so refused questions show in Asked() as well.
  FolderCheck Ask() {
    return [this](const std::string& below) {
      asked_.push_back(below);
      // Paths match as whole strings: listing "b" does not make "" answer. A case plays a server
      // that is gone by leaving "" out of its list.
      if (std::find(lists_.begin(), lists_.end(), below) != lists_.end()) {
        return storage_tool::ConnectionResult{true, 0, "", ""};
      }
      // The reason "x" appears in no expected result, so a case that expects kNotListed shows that
      // the text in error_ was what counted.
      return storage_tool::ConnectionResult{false, 0, "Reason: x", error_};
    };
  }
  const std::vector<std::string>& Asked() const { return asked_; }

 private:
  std::vector<std::string> lists_;
  std::string error_;
  // Kept in the order of asking, repeats included, so one question too many fails a comparison
  // just as a missing one does.
  std::vector<std::string> asked_;
};

// These two belong together: the first is what the fake server says, the second what
// UnreadableReason must make of it.
constexpr char kFtpRefusal[] = "ERROR : : error listing: directory not found\n";
constexpr char kNotListed[] = "the server will not list it (directory not found)";

// A listing with entries is the mount's answer; an empty or failed one is the server's to settle.
TEST(FolderReadTest, EmptyOrFailedListingsAreSettledByTheServer) {
  struct Case {
    std::string name;
    std::vector<std::string> files;   // below the mount point ("x/" makes a directory)
    std::string folder;               // read, below the mount point
    std::vector<std::string> listed;  // what the server lists
    Reading state;
    std::string reason;
    std::vector<std::string> asked;
  };
  // A refused folder leads to a second question, about "", which tells one unreadable folder (the
  // remote directory still answers) from a storage that is gone. For the top folder both questions
  // would be the same, so it is asked once and a refusal means gone. Where the server lists "b"
  // but the mount has no such folder, the mount's own error text is the reason.
  const Case cases[] = {
      {"entries: read, nothing asked", {"b/labs/files.txt"}, "b", {}, Reading::kRead, "", {}},
      {"empty, and empty on the server", {"b/"}, "b", {"b", ""}, Reading::kRead, "", {"b"}},
      {"empty on the mount, refused by the server",
       {"b/"},
       "b",
       {""},
       Reading::kUnreadable,
       kNotListed,
       {"b", ""}},
      {"failed on the mount, refused by the server",
       {},
       "b",
       {""},
       Reading::kUnreadable,
       kNotListed,
       {"b", ""}},
      {"failed on the mount only",
       {},
       "b",
       {"b"},
       Reading::kUnreadable,
       std::strerror(ENOENT),
       {"b"}},
      {"the server answers nothing at all", {"b/"}, "b", {}, Reading::kGone, "", {"b", ""}},
      {"the top folder empty and refused", {}, "", {}, Reading::kGone, "", {""}},
      {"the top folder empty on the server too", {}, "", {""}, Reading::kRead, "", {""}},
  };
  for (const Case& c : cases) {
    // A new folder and a new server for each case, so that neither files nor logged questions
    // carry over to the next one.
    TempFolder mount;
    for (const std::string& file : c.files) {
      // back() needs a name that is not empty, which holds for every entry in the table.
      if (file.back() == '/') {
        mount.Dir(file);
      } else {
        mount.File(file);
      }
    }
    FakeServer server(c.listed, kFtpRefusal);
    const std::string path = c.folder.empty() ? mount.Path() : mount.Path() + "/" + c.folder;
    const FolderRead read = ReadFolder(mount.Path(), path, server.Ask());
    EXPECT_EQ(read.state, c.state) << c.name;
    EXPECT_EQ(read.reason, c.reason) << c.name;
    EXPECT_EQ(server.Asked(), c.asked) << c.name;
    // Only the first case lists anything: "b/labs/files.txt" puts one entry, labs, into b. The
    // case is recognised by its name, so it must stay first and its name unique.
    const size_t entries = c.name == cases[0].name ? 1 : 0;
    EXPECT_EQ(read.listing.entries.size(), entries) << c.name;
  }
}

// ADD_FAILURE marks the test as failed but does not stop it; returning true lets the read go on,
// so the other expectations are still reported.
const std::function<bool()> kNeverAsked = [] {
  ADD_FAILURE() << "the storage was asked whether it answers";
  return true;
};

TEST(ReadItemsTest, ItemsOrWhyNot) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // below the folder read ("x/" makes a directory)
    std::vector<std::string> listed;
    Reading state;
    std::vector<std::string> items;
    std::string reason;
  };
  // In the first case six entries give three items: database.gz loses its ending, old-tmp-1 keeps
  // its whole name, and "lab" comes once although both labs and labz are there. A folder holding
  // only README still counts as read, with an empty list.
  const Case cases[] = {
      {"items among other names",
       {"README", "labz/files.txt", "labs/files.txt", "database.gz", "old-tmp-1/files.txt",
        "images/"},
       {},
       Reading::kRead,
       {"database", "lab", "old-tmp-1"},
       ""},
      {"no item, but entries: nothing to restore, nothing asked",
       {"README"},
       {},
       Reading::kRead,
       {},
       ""},
      {"empty on the server too", {}, {"b", ""}, Reading::kRead, {}, ""},
      {"refused by the server", {}, {""}, Reading::kUnreadable, {}, kNotListed},
      {"the server gone", {}, {}, Reading::kGone, {}, ""},
  };
  for (const Case& c : cases) {
    TempFolder mount;
    // The folder itself is made in every case, so a case without files reads an empty folder, not
    // a missing one.
    mount.Dir("b");
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        mount.Dir("b/" + file);
      } else {
        mount.File("b/" + file);
      }
    }
    FakeServer server(c.listed, kFtpRefusal);
    // The folder is passed with the trailing "/" that ReadItems requires. Even the case of the
    // server gone must be settled through the server's check, without a call to kNeverAsked.
    const ItemsRead read = ReadItems(mount.Path(), mount.Path() + "/b/", server.Ask(), kNeverAsked);
    EXPECT_EQ(read.state, c.state) << c.name;
    EXPECT_EQ(read.items, c.items) << c.name;
    EXPECT_EQ(read.reason, c.reason) << c.name;
  }
}

// A file test that fails where the storage no longer answers makes the storage gone: never a
// shorter list of items.
TEST(ReadItemsTest, AStorageThatStopsAnsweringIsGone) {
  TempFolder mount;
  mount.File("b/database.gz");
  mount.Link(mount.Path() + "/b/labs", "b/labs");  // a link to itself: its test fails
  FakeServer server({}, "");
  const ItemsRead read =
      ReadItems(mount.Path(), mount.Path() + "/b/", server.Ask(), [] { return false; });
  EXPECT_EQ(read.state, Reading::kGone);
  // database.gz is a good item in the same folder, so a list that merely left out the failing
  // entry would hold "database" and look complete.
  EXPECT_TRUE(read.items.empty());
}

}  // namespace
}  // namespace restore_backup
