/*
 * Starts the program under test inside a lab and gives tests ways to reach into it. A Lab owns a
 * temporary state folder and a pseudo-terminal session, whose command line names that folder, so
 * the folder must exist before the session starts. The other helpers work on the running lab from
 * the host, through paths in the state folder, the enter script or the session's pid.
 */
#include "e2e/lab.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace e2e {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Empty parts between separators are kept: "a,,b,c" cut at ',' gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

std::string ProgramPath() { return HALVORY_BINARY; }

std::string LabScript() { return std::string(HALVORY_SOURCE_DIR) + "/lab/lab"; }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "halvory-e2e.XXXXXX").string();
  // mkdtemp overwrites the X's in place, so after success the pattern holds the real directory
  // name.
  if (!mkdtemp(pattern.data())) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::vector<std::string> LabCommandLine(const std::filesystem::path& state,
                                        const std::vector<std::string>& lab_args,
                                        const std::vector<std::string>& program_args) {
  std::vector<std::string> argv = {LabScript(), "--state", state.string(), "--bin", ProgramPath()};
  argv.insert(argv.end(), lab_args.begin(), lab_args.end());
  argv.insert(argv.end(), {"--", "halvory-backup"});
  argv.insert(argv.end(), program_args.begin(), program_args.end());
  return argv;
}

Lab::Lab(const LabOptions& options) {
  SessionOptions session;
  session.argv = LabCommandLine(state_.Path(), options.lab_args, options.program_args);
  if (!options.command.empty()) {
    // Drops "halvory-backup" and its arguments but keeps the "--" before them: with two program
    // arguments, three elements go.
    session.argv.resize(session.argv.size() - options.program_args.size() - 1);
    session.argv.insert(session.argv.end(), options.command.begin(), options.command.end());
  }
  session.env = options.env;
  session.columns = options.columns;
  session.rows = options.rows;
  session.term = options.term;
  session.stderr_to_pipe = options.stderr_to_pipe;
  session_ = std::make_unique<PtySession>(session);
}

// The session goes first: its end takes the lab's namespaces, processes and mounts along,
// after which the state folder holds plain files only.
Lab::~Lab() { session_.reset(); }

std::filesystem::path Lab::HostPath(const std::string& inside) const {
  // The slash added to the prefix keeps a sibling such as "/tmpfile" from matching "/tmp".
  for (const std::string prefix : {"/opt/vestrol", "/tmp", "/var/log"}) {
    if (inside == prefix || inside.rfind(prefix + "/", 0) == 0) {
      // The leading slash must go, since appending an absolute path would replace the state
      // folder: "/tmp/x" becomes STATE/tmp/x.
      return StateDir() / inside.substr(1);
    }
  }
  throw std::invalid_argument("not a lab path with a host copy: " + inside);
}

CommandResult Lab::Enter(const std::vector<std::string>& command, milliseconds timeout) const {
  const std::string enter = std::string(HALVORY_SOURCE_DIR) + "/lab/enter";
  // The cast truncates, so 1500 ms becomes a wait of 1 second.
  const auto wait_seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  std::vector<std::string> argv = {enter, "--wait", std::to_string(wait_seconds),
                                   StateDir().string(), "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  // The limit is twice the timeout, so a full wait for the lab still leaves the command time to
  // run.
  return RunCommand(argv, DefaultEnvironment(""), timeout + timeout);
}

pid_t Lab::ProgramPid() const { return FindInSession(session_->Pid(), "halvory-backup"); }

void WrapLabRclone(const Lab& lab, const std::string& first, const std::string& after) {
  const std::filesystem::path tool = lab.HostPath("/opt/vestrol/scripts/rclone");
  // The tool may be a link; writing without removing it first would go through to the link's
  // target.
  std::filesystem::remove(tool);
  // The exit status is saved before `after` runs, as its commands would overwrite $?. The
  // temporary stream closes at the end of this statement, so the script is complete before it
  // becomes executable.
  std::ofstream(tool) << "#!/bin/sh\n"
                      << first << "\n"
                      << "/usr/bin/rclone \"$@\"\n"
                      << "status=$?\n"
                      << after << "\n"
                      << "exit $status\n";
  using std::filesystem::perms;
  std::filesystem::permissions(tool, perms::owner_all | perms::group_read | perms::group_exec |
                                         perms::others_read | perms::others_exec);
}

}  // namespace e2e
