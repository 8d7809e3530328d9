#ifndef COMMAND_LINE_COMMAND_LINE_H_
#define COMMAND_LINE_COMMAND_LINE_H_

// The program's command line, read before anything touches the terminal: --help and --version
// answer and end, any other argument is refused, and an ordinary user is sent away, since the
// program edits root's files, mounts and starts root's jobs.

#include <string>
#include <string_view>
#include <vector>

namespace command_line {

struct Outcome {
  bool run = false;   // start the full-screen program; the fields below are then empty
  int status = 0;     // the exit status otherwise
  std::string out{};  // for standard output
  std::string err{};  // for standard error
};

// ARGS are the arguments after the program's name; ROOT says whether the effective user is
// root. The arguments are read first, so that anyone gets --help and --version.
Outcome Read(const std::vector<std::string_view>& args, bool root);

}  // namespace command_line

#endif  // COMMAND_LINE_COMMAND_LINE_H_
