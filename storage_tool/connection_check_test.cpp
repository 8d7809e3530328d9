/*
 * Pins down how the storage tool's raw error text turns into a reason line, and how the listing
 * command is quoted. Each test hands fixed strings to a function and compares the whole result, so
 * no server is needed. The first table covers the full path through FailureReason: known kinds of
 * fault give a fixed line, other text gives the tool's own message reordered. The second table
 * isolates that reordering step, CauseFirst, with its quoting rules. The last test checks
 * ListingCommand character by character.
 */
#include "storage_tool/connection_check.h"

#include <gtest/gtest.h>

#include <string>

namespace storage_tool {
namespace {

// What the storage tool (rclone 1.60, `lsf`) wrote to its standard error against the lab's
// FTP (pyftpdlib) and SFTP (OpenSSH) servers, and the reason each gives.
TEST(ConnectionCheckTest, ReasonForTheStorageToolsOwnErrors) {
  // `error` is the complete standard error, line feeds included, and `reason` is the complete line
  // expected, not a part of it.
  struct Case {
    std::string name;
    std::string error;
    std::string reason;
  };
  // Several texts carry more than one clue, so precedence matters. The failed lookups also say
  // "network is unreachable", yet must give kReasonUnknownName: the name is what the user can
  // correct. For other text the first line that says anything counts: the FTP port case starts
  // with an empty line and ends with "second line", and neither shows up. In the permission case
  // the time and "ERROR : : " go first, then the last ": " splits off "permission denied". The
  // "gone" case loses the whole colour sequence, "[31m" included, not just its escape byte.
  const Case cases[] = {
      {"wrong password over FTP",
       "2026/12/16 08:57:11 Failed to create file system for \"ftpwrong:/backups\": NewFs: failed "
       "to make FTP connection to \"127.0.0.1:21\": 530 Authentication failed.\n",
       kReasonLogin},
      {"wrong password over SFTP",
       "2026/12/16 08:57:24 Failed to create file system for \"sftpwrong:/backups\": NewFs: "
       "couldn't connect SSH: ssh: handshake failed: ssh: unable to authenticate, attempted "
       "methods [none password], no supported methods remain\n",
       kReasonLogin},
      {"closed port",
       "2026/12/16 08:58:38 Failed to create file system for \"ok:/backups\": NewFs: failed to "
       "make FTP connection to \"127.0.0.1:21\": dial tcp 127.0.0.1:21: connect: connection "
       "refused\n",
       kReasonUnreachable},
      {"unknown name without a name server",
       "2026/12/16 08:57:29 Failed to create file system for \"unknown:/backups\": NewFs: failed "
       "to make FTP connection to \"no-such-host.invalid:21\": dial tcp: lookup "
       "no-such-host.invalid on 10.255.255.53:53: dial udp 10.255.255.53:53: connect: network "
       "is unreachable\n",
       kReasonUnknownName},
      {"unknown name over SFTP",
       "2026/12/16 08:57:42 Failed to create file system for \"unknownsftp:/backups\": NewFs: "
       "couldn't connect SSH: dial tcp: lookup no-such-host.invalid on 10.255.255.53:53: dial "
       "udp 10.255.255.53:53: connect: network is unreachable\n",
       kReasonUnknownName},
      // Where a name server answers (the lab has none), as Go's resolver words it.
      {"unknown name that a name server denies",
       "Failed to create file system for \"x:/backups\": NewFs: couldn't connect SSH: dial tcp: "
       "lookup backup.example.invalid: no such host\n",
       kReasonUnknownName},
      {"missing remote directory over FTP",
       "2026/12/16 08:57:42 ERROR : : error listing: 501 No such directory.\n"
       "2026/12/16 08:57:42 Failed to lsf with 2 errors: last error was: error in ListJSON: 501 "
       "No such directory.\n",
       kReasonNoRemoteDir},
      {"missing remote directory over SFTP",
       "2026/12/16 08:57:45 ERROR : : error listing: directory not found\n"
       "2026/12/16 08:57:45 Failed to lsf with 2 errors: last error was: error in ListJSON: "
       "directory not found\n",
       kReasonNoRemoteDir},
      // A server whose address takes no packets at all, as Go's dialer words it.
      {"no answer in time",
       "2026/12/16 09:10:02 Failed to create file system for \"x:/backups\": NewFs: couldn't "
       "connect SSH: dial tcp 192.0.2.1:22: i/o timeout\n",
       kReasonNoAnswer},
      // Anything else: the first line, without its time, whole, its innermost cause first.
      {"an address with a port over FTP",
       "\n2026/12/17 23:02:57 Failed to create file system for \"ftpport:backups\": NewFs: failed "
       "to make FTP connection to \"127.0.0.1:21:21\": dial tcp: address 127.0.0.1:21:21: too "
       "many colons in address\nsecond line\n",
       "Reason: too many colons in address (Failed to create file system for \"ftpport:backups\": "
       "NewFs: failed to make FTP connection to \"127.0.0.1:21:21\": dial tcp: address "
       "127.0.0.1:21:21)"},
      {"an address with a port over SFTP",
       "2026/12/17 23:02:57 Failed to create file system for \"sftpport:backups\": NewFs: "
       "couldn't connect SSH: dial tcp: address 127.0.0.1:22:22: too many colons in address\n",
       "Reason: too many colons in address (Failed to create file system for \"sftpport:backups\": "
       "NewFs: couldn't connect SSH: dial tcp: address 127.0.0.1:22:22)"},
      {"a remote directory the SFTP server may not read, without its log level",
       "2026/12/17 23:02:54 ERROR : : error listing: error listing \"\": permission denied\n"
       "2026/12/17 23:02:54 Failed to lsf with 2 errors: last error was: error in ListJSON: error "
       "listing \"\": permission denied\n",
       "Reason: permission denied (error listing: error listing \"\")"},
      {"a short message whole, controls taken out", "sh: 1: rclone: \x1b[31mgone\x07\n",
       "Reason: gone (sh: 1: rclone)"},
      {"nothing said", " \n", kReasonSilentTool},
  };
  // The expected texts spell out "Reason: " themselves, so a new wording of kReasonOther has to be
  // carried into the table.
  for (const Case& c : cases) EXPECT_EQ(FailureReason(c.error), c.reason) << c.name;
}

// The cause is what follows the last ": " that no quoted name holds.
TEST(ConnectionCheckTest, CauseFirst) {
  // `shown` is the bare reordered message, without the "Reason: " that FailureReason puts before
  // it.
  struct Case {
    std::string message;
    std::string shown;
  };
  // "a: b: c" splits at its last separator, giving the cause "c" and the context "a: b". A
  // separator inside quotes does not count, and an escaped quote does not close the quoted name,
  // so "lab:/a\": b" stays in one piece. A split that would leave the cause or the context empty
  // is not made, and a colon without a space after it, as in an address with ports, is no
  // separator.
  const Case cases[] = {
      {"a: b: c", "c (a: b)"},
      {"no context", "no context"},
      {"for \"lab:/a: b\": refused", "refused (for \"lab:/a: b\")"},
      {"for \"lab:/a\\\": b\": refused", "refused (for \"lab:/a\\\": b\")"},
      {"ends with a colon: ", "ends with a colon: "},
      {": starts with one", ": starts with one"},
      {"127.0.0.1:21:21", "127.0.0.1:21:21"},
  };
  for (const Case& c : cases) EXPECT_EQ(CauseFirst(c.message), c.shown) << c.message;
}

// The label and the directory contain an apostrophe, a blank, a semicolon and a command
// substitution, which a shell would act on if the quoting had a gap.
TEST(ConnectionCheckTest, ListingNamesTheRemoteAsOneQuotedWord) {
  // The apostrophe closes the quoted word, follows as \' and reopens it, so the shell again sees
  // one word. The "--" before the remote keeps a label with a leading dash from being read as an
  // option.
  EXPECT_EQ(ListingCommand("/run/x y/test.cfg", "it's", "a b;$(c)"),
            "/opt/vestrol/scripts/rclone lsf --config '/run/x y/test.cfg' --contimeout 5s "
            "--timeout 5s --retries 1 --low-level-retries 1 -- 'it'\\''s:/a b;$(c)'");
}

}  // namespace
}  // namespace storage_tool
