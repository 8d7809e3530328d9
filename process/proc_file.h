#ifndef PROCESS_PROC_FILE_H_
#define PROCESS_PROC_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

namespace process {

// Enough for any /proc file the program reads but the mount table.
inline constexpr size_t kProcFileLimit = size_t{1} << 20;

// The text of a file under /proc (its size reads as 0, so it is read to its end), at most
// `limit` bytes of it. The descriptor is close-on-exec: another thread may start a child
// meanwhile, and the child must not inherit it. Nothing when the file cannot be opened or read.
std::optional<std::string> ReadProcFile(const std::string& path, size_t limit = kProcFileLimit);
// ReadProcFile for a file of records that each end in `end` ('\n' for lines, '\0' for the
// words of a command line): a last record that the limit cut short is left out, so a cut
// number or name never reads as a whole one.
std::optional<std::string> ReadProcRecords(const std::string& path, char end,
                                           size_t limit = kProcFileLimit);

}  // namespace process

#endif  // PROCESS_PROC_FILE_H_
