#include "process/root_processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace process {
namespace {

namespace fs = std::filesystem;

// A /proc of processes with their status and PID namespace, as the kernel shows them: the
// namespace link leads to a file that stands for the namespace.
TEST(RootProcessesTest, KeepsOnlyRootsProcessesOfTheProgramsOwnPidNamespace) {
  char pattern[] = "/tmp/halvory-proc-test-XXXXXX";
  const std::string proc = mkdtemp(pattern);
  std::ofstream(proc + "/namespace-ours").close();
  std::ofstream(proc + "/namespace-theirs").close();
  struct Process {
    std::string pid;
    std::string uid_line;       // "" for none
    std::string pid_namespace;  // the link's target; "" for no link
  };
  // Real, effective, saved and filesystem uid, as the kernel writes them.
  const Process processes[] = {
      {"self", "Uid:\t0\t0\t0\t0\n", "namespace-ours"},
      {"101", "Uid:\t0\t0\t0\t0\n", "namespace-ours"},
      {"202", "Uid:\t60323\t60323\t60323\t60323\n", "namespace-ours"},
      {"303", "Uid:\t60323\t0\t0\t0\n", "namespace-ours"},  // a set-uid program another ran
      {"404", "Uid:\t0\t60323\t0\t0\n", "namespace-ours"},
      {"505", "", "namespace-ours"},
      {"606", "Uid:\t0\t0\t0\t0\n", "namespace-theirs"},  // root of a container
      {"707", "Uid:\t0\t0\t0\t0\n", ""},                  // its namespace cannot be read
  };
  for (const Process& p : processes) {
    fs::create_directories(proc + "/" + p.pid + "/ns");
    std::ofstream(proc + "/" + p.pid + "/status") << "Name:\tx\nPid:\t" << p.pid << "\n"
                                                  << p.uid_line;
    if (!p.pid_namespace.empty()) {
      fs::create_symlink("../../" + p.pid_namespace, proc + "/" + p.pid + "/ns/pid");
    }
  }
  struct Case {
    std::string name;
    std::string pids;
    std::vector<int> roots;
  };
  const Case cases[] = {
      {"all", "101 202 303 404 505 606 707\n", {101, 404}},
      {"none of root's", "202 303", {}},
      {"gone meanwhile, or not a pid at all", "808 ../101 1e2 101", {101}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RootProcesses(c.pids, proc), c.roots);
  }
  // Where the program's own namespace cannot be read, no process can be told to share it.
  fs::remove(proc + "/self/ns/pid");
  EXPECT_EQ(RootProcesses("101", proc), std::vector<int>{});
  fs::remove_all(proc);
}

TEST(RootProcessesTest, ReadsTheRealProc) {
  const std::string self = std::to_string(getpid());
  EXPECT_EQ(RootProcesses(self).size(), geteuid() == 0 && getuid() == 0 ? 1u : 0u);
}

}  // namespace
}  // namespace process
