#include "storage_tool/obscure.h"

#include "process/shell.h"

namespace storage_tool {

namespace {

// The tool takes the first line of its input, without its end-of-line marker: a line feed,
// or a carriage return and a line feed. A password that ends in a carriage return therefore
// gets a full "\r\n" after it, so that its own carriage return is kept. The input is never
// empty: on an empty input the tool would see the null device and obscure "-" instead.
std::string PasswordLine(const std::string& password) {
  if (!password.empty() && password.back() == '\r') return password + "\r\n";
  return password + "\n";
}

}  // namespace

std::string RunRcloneObscure(const std::string& password) {
  return RunRcloneObscure(password, kRclonePath);
}

std::string RunRcloneObscure(const std::string& password, const std::string& rclone) {
  if (password.find('\n') != std::string::npos) return "";
  process::ProcessResult result = process::RunProgram(
      {rclone, "--config", kRcloneConfigPath, "obscure", "-"}, PasswordLine(password));
  if (!result.started || result.exit_status != 0) return "";
  if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

}  // namespace storage_tool
