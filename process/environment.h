#ifndef PROCESS_ENVIRONMENT_H_
#define PROCESS_ENVIRONMENT_H_

#include <string>
#include <vector>

namespace process {

// The search path of every program the program starts, whatever the caller's PATH says: root
// runs the system's own screen, pidof and umount, never one that a PATH entry put first.
inline constexpr char kChildPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";

// The environment of a child, from the program's own `inherited` one (NAME=VALUE entries, null
// ended): the fixed PATH, HOME set to `home`, and of the rest only TERM, LANG and LC_*. Nothing
// else of the caller's comes through: no RCLONE_* (which would open the mount's control port or
// redirect the backup server), no LD_* and no TERMINFO. `extra` entries (NAME=VALUE) come last
// and are the only RCLONE_* a child sees.
std::vector<std::string> ChildEnvironment(const char* const* inherited, const std::string& home,
                                          const std::vector<std::string>& extra = {});

// Root's home directory as the account database has it, or "/root".
const std::string& RootHome();

// Where `program` is found on the fixed search path; a name with a slash is taken as it is.
// Empty when it is found nowhere.
std::string FindProgram(const std::string& program);

// Puts the process into a known state before anything else runs, whatever its caller left:
// umask 022; SIGCHLD, SIGPIPE, SIGINT, SIGTERM and SIGHUP at their default actions and no signal
// blocked; descriptors 3 and up closed on exec; TERMINFO and TERMINFO_DIRS gone and HOME
// root's, so that the terminal's description is the system's; PATH the fixed one; and the
// process not dumpable, since a core or a tracer would see a password typed into a form.
void CleanStart();

}  // namespace process

#endif  // PROCESS_ENVIRONMENT_H_
