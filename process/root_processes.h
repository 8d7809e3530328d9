#ifndef PROCESS_ROOT_PROCESSES_H_
#define PROCESS_ROOT_PROCESSES_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

// The process ids of `pids` (as pidof prints them, separated by blanks) whose real uid is root's,
// as `proc_root`/PID/status says, and that live in the program's own PID namespace, as
// `proc_root`/PID/ns/pid and `proc_root`/self/ns/pid say: a process of another account that
// merely has a job's name is no job, and neither is one of a container on the server, whose root
// is the container's. A process that has ended meanwhile is left out.
std::vector<int> RootProcesses(std::string_view pids, const std::string& proc_root = "/proc");

// The real uid of process `pid`, as `proc_root`/PID/status says; none when it cannot be read.
std::optional<uid_t> RealUid(int pid, const std::string& proc_root = "/proc");

}  // namespace process

#endif  // PROCESS_ROOT_PROCESSES_H_
