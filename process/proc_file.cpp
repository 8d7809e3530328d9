/*
 * Reads files under /proc in pieces, up to a limit in bytes, until read reports the end.
 * ReadProcRecords builds on ReadProcFile and drops a last record that the limit may have cut.
 */
#include "process/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace process {

std::optional<std::string> ReadProcFile(const std::string& path, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  bool failed = false;
  while (text.size() < limit) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  close(fd);
  if (failed) return std::nullopt;
  return text;
}

std::optional<std::string> ReadProcRecords(const std::string& path, char end, size_t limit) {
  std::optional<std::string> text = ReadProcFile(path, limit);
  // With end '\n' and limit 8, "aaaa\nbbbb\n" is read as "aaaa\nbbb" and cut back to "aaaa\n";
  // without an end character nothing is left.
  if (text && text->size() >= limit) {
    const size_t last = text->rfind(end);
    text->erase(last == std::string::npos ? 0 : last + 1);
  }
  return text;
}

}  // namespace process
