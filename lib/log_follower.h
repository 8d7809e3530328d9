#ifndef LIB_LOG_FOLLOWER_H_
#define LIB_LOG_FOLLOWER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tui/text_view.h"

namespace lib {

// Cuts a byte stream into lines: a line ends at a newline, which is not part of it, and one
// carriage return before the newline is dropped too. Lines of any length are taken; bytes
// past kMaxLineBytes of one line are left out, so a runaway line cannot exhaust memory.
class LineSplitter {
 public:
  static constexpr size_t kMaxLineBytes = 1 << 20;

  // Feeds bytes; each line they complete is added to `lines`.
  void Feed(std::string_view bytes, std::vector<std::string>& lines);
  // The stream has ended: a last line without a newline is added to `lines`.
  void Finish(std::vector<std::string>& lines);

 private:
  void Complete(std::vector<std::string>& lines);

  std::string partial_;
};

// A log line as the view shows it: made safe for the terminal, then escaped so that it shows
// exactly as written and never as style markup.
std::string ViewLine(std::string_view raw);

// Follows a log file: runs tail directly, with the command line
// `tail <marker> --retry -n 9999999 -s 0.1 -f <log_file>`, which replays the file and then
// every line added to it, also after the file was emptied or before it exists; appends the
// lines to the view in order, in batches, with the view following the end. Returns when
// tail's output ends (it is stopped, or could not start), after tail has exited.
void FollowLog(const std::string& marker, const std::string& log_file,
               const std::shared_ptr<tui::TextView>& view);

}  // namespace lib

#endif  // LIB_LOG_FOLLOWER_H_
