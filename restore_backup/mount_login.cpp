/*
 * Makes a random login for a mount's remote control and hands it on in two forms: environment
 * entries for the mount command and a shell file for job scripts. The file's text is built from
 * those entries, so both carry the same variables. A failure to get random bytes shows only as
 * empty words, so MountLoginProblem has to be asked before a login is used.
 */
#include "restore_backup/mount_login.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "process/safe_file.h"
#include "process/shell.h"
#include "storage_tool/paths.h"
#include "storage_tool/server_config.h"

namespace restore_backup {

namespace {

// Two digits a byte make a word of 64 characters; MountLoginProblem derives its minimum from the
// same constant.
constexpr size_t kRandomBytes = 32;

// 32 random bytes in hexadecimal; empty when the kernel gave none.
std::string RandomWord() {
  std::array<uint8_t, kRandomBytes> bytes;
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    // A signal may interrupt the call before it delivers anything; this test must come before the
    // next one, which would give up.
    if (n < 0 && errno == EINTR) continue;
    // Bytes already received are dropped, so a word is either whole or empty.
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string word;
  for (const uint8_t byte : bytes) {
    // The high half goes first: 0xa7 becomes "a7".
    word += kDigits[byte >> 4];
    word += kDigits[byte & 0xf];
  }
  return word;
}

}  // namespace

MountLogin NewMountLogin() { return {RandomWord(), RandomWord()}; }

std::string MountLoginProblem(const MountLogin& login) {
  constexpr size_t kWordLength = 2 * kRandomBytes;
  if (login.user.size() >= kWordLength && login.pass.size() >= kWordLength) return "";
  return "Reason: the kernel gave no random bytes for the remote control's login";
}

std::vector<std::string> MountLoginEnvironment(const MountLogin& login) {
  return {"RCLONE_RC_USER=" + login.user, "RCLONE_RC_PASS=" + login.pass};
}

std::string MountLoginText(const MountLogin& login) {
  std::string text =
      "# The login of the backup server mount's remote control, for rclone to read from the\n"
      "# environment (a command line is open to every account):\n"
      "#   . " +
      std::string(storage_tool::kMountLoginPath) + " && rclone rc core/stats\n";
  for (const std::string& entry : MountLoginEnvironment(login)) {
    // The first "=" ends the name, so a value may hold more of them; only the value is quoted.
    const size_t equals = entry.find('=');
    text += "export " + entry.substr(0, equals + 1) +
            process::ShellQuote(entry.substr(equals + 1)) + "\n";
  }
  return text;
}

std::string SaveMountLogin(const MountLogin& login, const std::string& path) {
  const process::SafeFile file = process::OpenSafeFile(path, 0600, process::Contents::kEmpty);
  if (file.fd < 0) return file.reason;
  const bool written = storage_tool::WriteAll(file.fd, MountLoginText(login));
  close(file.fd);
  return written ? "" : "Unsafe " + path + ": cannot be written";
}

void ForgetMountLogin(const std::string& path) { unlink(path.c_str()); }

}  // namespace restore_backup
