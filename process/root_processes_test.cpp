#include "process/root_processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace process {
namespace {

namespace fs = std::filesystem;

TEST(RootProcessesTest, KeepsOnlyProcessesWhoseRealUidIsRoots) {
  char pattern[] = "/tmp/halvory-proc-test-XXXXXX";
  const std::string proc = mkdtemp(pattern);
  // Real, effective, saved and filesystem uid, as the kernel writes them.
  const std::pair<const char*, const char*> processes[] = {
      {"101", "Uid:\t0\t0\t0\t0\n"},     {"202", "Uid:\t60323\t60323\t60323\t60323\n"},
      {"303", "Uid:\t60323\t0\t0\t0\n"},  // a set-uid program another account started
      {"404", "Uid:\t0\t60323\t0\t0\n"}, {"505", "Name:\tkiv_backup.sh\n"},
  };
  for (const auto& [pid, uid_line] : processes) {
    fs::create_directory(proc + "/" + pid);
    std::ofstream(proc + "/" + pid + "/status") << "Name:\tx\nPid:\t" << pid << "\n" << uid_line;
  }
  EXPECT_EQ(RootProcesses("101 202 303 404 505\n", proc), (std::vector<int>{101, 404}));
  EXPECT_EQ(RootProcesses("202 303", proc), std::vector<int>{});
  // Gone meanwhile, or not a pid at all.
  EXPECT_EQ(RootProcesses("606 ../101 1e2 101", proc), std::vector<int>{101});
  EXPECT_EQ(RootProcesses("", proc), std::vector<int>{});
  fs::remove_all(proc);
}

TEST(RootProcessesTest, ReadsTheRealProc) {
  const std::string self = std::to_string(getpid());
  EXPECT_EQ(RootProcesses(self).size(), geteuid() == 0 && getuid() == 0 ? 1u : 0u);
}

}  // namespace
}  // namespace process
