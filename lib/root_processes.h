#ifndef LIB_ROOT_PROCESSES_H_
#define LIB_ROOT_PROCESSES_H_

#include <string>
#include <string_view>
#include <vector>

namespace lib {

// The process ids of `pids` (as pidof prints them, separated by blanks) whose real uid is root's,
// as `proc_root`/PID/status says: a process of another account that merely has a job's name is
// no job. A process that has ended meanwhile is left out.
std::vector<int> RootProcesses(std::string_view pids, const std::string& proc_root = "/proc");

}  // namespace lib

#endif  // LIB_ROOT_PROCESSES_H_
