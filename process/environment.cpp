/*
 * Builds what a child process starts with and resets what this process inherited. ChildEnvironment
 * begins with a fixed PATH and the given HOME and copies over just the entries Kept lets through,
 * so a variable Kept does not name is dropped. FindProgram searches the same fixed path, and
 * CleanStart puts that path and RootHome's answer into the process's own environment.
 */
#include "process/environment.h"

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace process {

namespace {

bool Kept(std::string_view entry) {
  // The whole name is compared, so TERM passes but TERMINFO does not; LC_ALL and LC_TIME pass by
  // their prefix.
  const std::string_view name = entry.substr(0, entry.find('='));
  return name == "TERM" || name == "LANG" || name.starts_with("LC_");
}

}  // namespace

std::vector<std::string> ChildEnvironment(const char* const* inherited, const std::string& home,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> environment = {std::string("PATH=") + kChildPath, "HOME=" + home};
  for (const char* const* entry = inherited; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    // Without the test for '=' a bare "TERM" would get through, since Kept would take its whole
    // text as the name.
    if (text.find('=') != std::string_view::npos && Kept(text)) environment.emplace_back(text);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

const std::string& RootHome() {
  static const std::string home = [] {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(0, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir[0] == '/') {
      return std::string(found->pw_dir);
    }
    return std::string("/root");
  }();
  return home;
}

std::string FindProgram(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  std::istringstream directories(kChildPath);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string path = directory + "/" + program;
    struct stat info;
    // A directory can pass the X_OK test too, hence the check for a regular file.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "";
}

void CleanStart() {
  umask(022);
  for (const int signal_number : {SIGCHLD, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Marks the descriptors instead of closing them: this process can still use them, and they go at
  // exec.
  close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
  unsetenv("TERMINFO");
  unsetenv("TERMINFO_DIRS");
  setenv("HOME", RootHome().c_str(), 1);
  setenv("PATH", kChildPath, 1);
  prctl(PR_SET_DUMPABLE, 0);
}

}  // namespace process
