#ifndef STORAGE_TOOL_TRIAL_CONFIG_H_
#define STORAGE_TOOL_TRIAL_CONFIG_H_

#include <functional>
#include <string>
#include <string_view>

#include "storage_tool/connection_check.h"
#include "storage_tool/paths.h"
#include "storage_tool/server_config.h"

namespace storage_tool {

// A configuration file for trying settings without storing them: owner-only, in a directory
// of its own made under `parent` with an unpredictable name, and removed with that directory
// when it goes out of scope, together with whatever the storage tool put beside it.
class TrialConfig {
 public:
  TrialConfig(const std::string& parent, std::string_view content);
  ~TrialConfig();
  TrialConfig(const TrialConfig&) = delete;
  TrialConfig& operator=(const TrialConfig&) = delete;

  // The file; empty when it could not be made, and Error() then says why in a few words.
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  std::string directory_;
  std::string path_;
  std::string error_;
};

// What "Test" shows for the settings `shown` on the form (the password as typed): the
// password goes through the password rule with `obscure`, as "Submit" stores it, into a trial
// configuration under `parent`, and `check` lists the remote directory with it. One short
// text: "Connected: N entries in /DIR", or "Not connected" and the reason on a line of its own,
// or "Not tested: " and why.
std::string TrialOutcome(ServerConfig shown, const std::string& read_password,
                         const std::function<std::string(const std::string&)>& obscure,
                         const std::function<storage_tool::ConnectionResult(
                             const std::string& config_path, const ServerConfig& config)>& check,
                         const std::string& parent = kTrialParent);

}  // namespace storage_tool

#endif  // STORAGE_TOOL_TRIAL_CONFIG_H_
