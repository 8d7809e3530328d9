/*
 * Builds the restore job's shell line by adding quoted words to the job's launch prefix; it
 * returns the text and runs nothing.
 */
#include "restore_backup/restore_launch.h"

#include "jobs/job.h"
#include "process/shell.h"

namespace restore_backup {

std::string RestoreCommand(const std::string& folder, const std::vector<std::string>& items) {
  std::string command = jobs::LaunchPrefix(jobs::RestoreJob);
  // The dash is added before quoting, so it shares the label's word: "-tmp-dash" becomes
  // '--tmp-dash'.
  for (const std::string& item : items) command += " " + process::ShellQuote("-" + item);
  return command + " -path " + process::ShellQuote(folder);
}

}  // namespace restore_backup
