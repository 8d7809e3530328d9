#ifndef PROCESS_ROOT_PROCESSES_H_
#define PROCESS_ROOT_PROCESSES_H_

#include <string>
#include <string_view>
#include <vector>

namespace process {

// The process ids of `pids` (as pidof prints them, separated by blanks) whose real uid is root's,
// as `proc_root`/PID/status says: a process of another account that merely has a job's name is
// no job. A process that has ended meanwhile is left out.
std::vector<int> RootProcesses(std::string_view pids, const std::string& proc_root = "/proc");

}  // namespace process

#endif  // PROCESS_ROOT_PROCESSES_H_
