#include "jobs/run_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "jobs/log_follower.h"
#include "process/safe_file.h"
#include "text/sanitize.h"
#include "tui/text_search.h"

namespace jobs {

namespace {

// A record is a few hundred bytes; anything far bigger is none.
constexpr size_t kRecordLimit = size_t{64} << 10;
constexpr mode_t kFileMode = 0600;
// What the log is read and compressed in at a time.
constexpr size_t kBlockBytes = size_t{1} << 20;
constexpr size_t kFirstBlockBytes = size_t{64} << 10;
// A file that a write cut short leaves behind, once nobody has written it for this long.
constexpr std::chrono::hours kLeftOverAge{1};
constexpr char kTempSuffix[] = ".tmp";

// Closes a descriptor once, whatever path leaves the scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string Why(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// A plain file of root's, as only root's own writes leave one here.
bool RootsFile(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == 0; }

// The folder, open, when it is root's folder that no other account may write: not a link or
// anything else in its place. Errors in `error`.
Fd OpenFolder(const std::string& folder, int& error) {
  Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    error = errno;
    return Fd();
  }
  struct stat info;
  if (fstat(fd.Get(), &info) != 0 || info.st_uid != 0 || (info.st_mode & 022) != 0) {
    error = EPERM;
    return Fd();
  }
  return Fd(fd.Release());
}

// Holds the folder's lock: one writer at a time, among all processes.
class FolderLock {
 public:
  explicit FolderLock(int folder) : folder_(folder) {
    while (flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() { flock(folder_, LOCK_UN); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int folder_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A file beside `name` that only this process writes, to be renamed over it.
std::string TempName(const std::string& name) {
  return "." + name + "." + std::to_string(getpid()) + kTempSuffix;
}

// Creates the temporary file for `name` in the folder, root's and private; one that a process
// of the same id left earlier goes first.
Fd CreateTemp(int folder, const std::string& temp) {
  for (int round = 0; round < 2; ++round) {
    Fd fd(openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 kFileMode));
    if (fd.Valid()) {
      if (fchmod(fd.Get(), kFileMode) != 0) {
        unlinkat(folder, temp.c_str(), 0);
        return Fd();
      }
      return Fd(fd.Release());
    }
    if (errno != EEXIST || unlinkat(folder, temp.c_str(), 0) != 0) return Fd();
  }
  return Fd();
}

// Flushes the temporary file, renames it to `name` and flushes the folder; the error, or 0.
// The temporary file is gone either way.
int Install(int folder, Fd& file, const std::string& temp, const std::string& name) {
  int error = fsync(file.Get()) != 0 ? errno : 0;
  if (close(file.Release()) != 0 && error == 0) error = errno;
  if (error == 0 && renameat(folder, temp.c_str(), folder, name.c_str()) != 0) error = errno;
  if (error != 0) {
    unlinkat(folder, temp.c_str(), 0);
    return error;
  }
  fsync(folder);
  return 0;
}

// Writes `content` as the file `name` of the folder: the old file or the new one, whole.
int WriteFile(int folder, const std::string& name, std::string_view content) {
  const std::string temp = TempName(name);
  Fd file = CreateTemp(folder, temp);
  if (!file.Valid()) return errno;
  if (!WriteAll(file.Get(), content)) {
    const int error = errno;
    unlinkat(folder, temp.c_str(), 0);
    return error;
  }
  return Install(folder, file, temp, name);
}

// The text of the record file `name`, when it is a file of root's small enough to be one.
std::optional<std::string> ReadRecordFile(int folder, const char* name) {
  Fd fd(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info;
  if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !RootsFile(info) ||
      static_cast<size_t>(info.st_size) > kRecordLimit) {
    return std::nullopt;
  }
  std::string text(kRecordLimit + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd.Get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kRecordLimit) return std::nullopt;
  text.resize(got);
  return text;
}

bool IsRecordName(std::string_view name) {
  return !name.starts_with(".") && name.ends_with(kRecordSuffix);
}

// The records of the open folder, in no order.
std::vector<RunRecord> ReadRecords(int folder) {
  std::vector<RunRecord> records;
  const int listed = dup(folder);
  if (listed < 0) return records;
  DIR* dir = fdopendir(listed);
  if (!dir) {
    close(listed);
    return records;
  }
  // A copy of the descriptor shares its place in the folder with every other copy.
  rewinddir(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!IsRecordName(entry->d_name)) continue;
    const std::optional<std::string> text = ReadRecordFile(folder, entry->d_name);
    if (!text) continue;
    if (std::optional<RunRecord> record = ParseRecord(*text, entry->d_name)) {
      records.push_back(std::move(*record));
    }
  }
  closedir(dir);
  return records;
}

// By start time, then by name: of two runs of the same second, "-2" came after none and "-10"
// after "-9".
void NewestFirst(std::vector<RunRecord>& records) {
  std::sort(records.begin(), records.end(), [](const RunRecord& a, const RunRecord& b) {
    if (a.start != b.start) return a.start > b.start;
    if (a.name.size() != b.name.size()) return a.name.size() > b.name.size();
    return a.name > b.name;
  });
}

std::string StemOf(const std::string& record_name) {
  return record_name.substr(0, record_name.size() - std::strlen(kRecordSuffix));
}

bool Exists(int folder, const std::string& name) {
  struct stat info;
  return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Counts a log's lines as the log view shows them: cut as the follower cuts them, made safe
// for the terminal, and read as errors and warnings by the view's own words.
class LineCounter {
 public:
  explicit LineCounter(RunRecord& record) : record_(record) {
    record_.lines = record_.error_lines = record_.warning_lines = 0;
  }
  void Feed(std::string_view bytes) {
    splitter_.Feed(bytes, lines_);
    Count();
  }
  void Finish() {
    splitter_.Finish(lines_);
    Count();
  }

 private:
  void Count() {
    for (const std::string_view line : lines_) {
      ++record_.lines;
      switch (tui::ClassifyLine(text::SanitizeLine(line, sanitized_))) {
        case tui::LineKind::kError:
          ++record_.error_lines;
          break;
        case tui::LineKind::kWarning:
          ++record_.warning_lines;
          break;
        case tui::LineKind::kPlain:
          break;
      }
    }
    lines_.clear();
  }

  RunRecord& record_;
  LineSplitter splitter_;
  std::vector<std::string_view> lines_;
  std::string sanitized_;
};

// Compresses what `source` holds into `target` as gzip, counting its lines into `record`. The
// error, with `source_failed` set when it was reading the source that failed; 0 when done.
int Compress(int source, int target, RunRecord& record, bool& source_failed) {
  z_stream stream{};
  // 15 bits of window, and 16 for a gzip header and trailer.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return ENOMEM;
  }
  std::string in(kBlockBytes, '\0');
  std::string out(kBlockBytes, '\0');
  LineCounter counter(record);
  int error = 0;
  for (bool end = false; !end && error == 0;) {
    const ssize_t n = read(source, in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      source_failed = true;
      break;
    }
    end = n == 0;
    counter.Feed(std::string_view(in.data(), static_cast<size_t>(n)));
    stream.next_in = reinterpret_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, end ? Z_FINISH : Z_NO_FLUSH);
      const size_t made = out.size() - stream.avail_out;
      if (!WriteAll(target, std::string_view(out.data(), made))) {
        error = errno;
        break;
      }
    } while (stream.avail_out == 0);
  }
  counter.Finish();
  deflateEnd(&stream);
  return error;
}

// Removes what no run holds: a kept log whose record is gone, and a file that a write cut short
// (a writer that ended before its rename) once nobody has written it for a while. Anything else
// in the folder is left alone. The first error, or 0.
int RemoveLeftOvers(int folder, const std::vector<RunRecord>& records) {
  const int listed = dup(folder);
  if (listed < 0) return errno;
  DIR* dir = fdopendir(listed);
  if (!dir) {
    const int error = errno;
    close(listed);
    return error;
  }
  rewinddir(dir);
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> gone;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    struct stat info;
    if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !RootsFile(info)) {
      continue;
    }
    if (name.starts_with(".") && name.ends_with(kTempSuffix)) {
      const auto written = std::chrono::system_clock::from_time_t(info.st_mtime);
      if (now - written > kLeftOverAge) gone.emplace_back(name);
    } else if (name.ends_with(kLogSuffix) && !name.starts_with(".")) {
      const std::string stem(name.substr(0, name.size() - std::strlen(kLogSuffix)));
      const bool held = std::any_of(records.begin(), records.end(),
                                    [&stem](const RunRecord& r) { return StemOf(r.name) == stem; });
      // Only a log of this program's own naming is taken for one.
      if (!held && KindOfStem(stem)) gone.emplace_back(name);
    }
  }
  closedir(dir);
  int error = 0;
  for (const std::string& name : gone) {
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT && error == 0) error = errno;
  }
  return error;
}

}  // namespace

RunStore::RunStore(std::string folder, RunLimits limits)
    : folder_(std::move(folder)), limits_(limits) {}

std::vector<RunRecord> RunStore::List() const {
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid()) return {};
  std::vector<RunRecord> records = ReadRecords(folder.Get());
  NewestFirst(records);
  return records;
}

std::optional<RunRecord> RunStore::Read(const std::string& name) const {
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid() || !IsRecordName(name) || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  const std::optional<std::string> text = ReadRecordFile(folder.Get(), name.c_str());
  if (!text) return std::nullopt;
  return ParseRecord(*text, name);
}

bool RunStore::ReadLog(const RunRecord& record, const std::function<bool(std::string_view)>& feed,
                       std::string* reason) const {
  const auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  if (record.log.empty()) return fail("No log was kept of this run");
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid()) return fail(Why(folder_, error));
  Fd fd(openat(folder.Get(), record.log.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid() && errno == ENOENT) return fail("The log of this run is no longer kept");
  struct stat info;
  if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !RootsFile(info)) {
    return fail(Why(folder_ + "/" + record.log, fd.Valid() ? EPERM : errno));
  }
  gzFile log = gzdopen(fd.Release(), "rb");
  if (!log) return fail(Why(folder_ + "/" + record.log, ENOMEM));
  gzbuffer(log, 256 << 10);
  // Not filled first: its pages are touched as the log comes, not all before the first line.
  const std::unique_ptr<char[]> block(new char[kBlockBytes]);
  bool read_all = true;
  std::string damage;
  // A small first block: a reader that shows the log has its first lines at once.
  for (size_t size = kFirstBlockBytes;; size = kBlockBytes) {
    const int n = gzread(log, block.get(), static_cast<unsigned>(size));
    if (n > 0 && !feed(std::string_view(block.get(), static_cast<size_t>(n)))) break;
    if (n > 0) continue;
    int code = Z_OK;
    const char* message = gzerror(log, &code);
    if (n < 0 || code != Z_OK) {
      read_all = false;
      damage = std::string("The kept log is damaged: ") + message;
    }
    break;
  }
  gzclose(log);
  return read_all || fail(damage);
}

std::string RunStore::Prepare() const {
  // A folder that cannot be made (a full or read-only /var/log) says so in the system's words.
  if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return Why(folder_, errno);
  return process::PreparePrivateDirectory(folder_);
}

std::string RunStore::Add(RunRecord& record) const {
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid()) return Why(folder_, error);
  const FolderLock lock(folder.Get());
  for (int n = 1; n < 1000; ++n) {
    const std::string stem = RunStem(record.kind, record.start, n);
    if (Exists(folder.Get(), stem + kRecordSuffix) || Exists(folder.Get(), stem + kLogSuffix)) {
      continue;
    }
    record.name = stem + kRecordSuffix;
    error = WriteFile(folder.Get(), record.name, FormatRecord(record));
    return error == 0 ? "" : Why(folder_, error);
  }
  return Why(folder_, EEXIST);
}

std::string RunStore::Update(const RunRecord& record) const {
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid()) return Why(folder_, error);
  const FolderLock lock(folder.Get());
  error = WriteFile(folder.Get(), record.name, FormatRecord(record));
  return error == 0 ? "" : Why(folder_, error);
}

std::string RunStore::Remove(const RunRecord& record) const {
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid()) return Why(folder_, error);
  const FolderLock lock(folder.Get());
  for (const std::string& name : {record.name, StemOf(record.name) + kLogSuffix}) {
    if (unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      return Why(folder_, errno);
    }
  }
  fsync(folder.Get());
  return "";
}

int OpenJobLog(const std::string& path, std::string& reason) {
  Fd log(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info;
  if (!log.Valid() || fstat(log.Get(), &info) != 0) {
    reason = Why(path, errno);
    return -1;
  }
  if (!RootsFile(info) || info.st_nlink != 1) {
    reason = Why(path, EPERM);
    return -1;
  }
  return log.Release();
}

std::string RunStore::KeepLog(RunRecord& record, int log) const {
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid()) return Why(folder_, error);
  if (lseek(log, 0, SEEK_SET) != 0) return Why(folder_, errno);
  const std::string name = StemOf(record.name) + kLogSuffix;
  const std::string temp = TempName(name);
  // Compressed without the lock: only the rename needs it.
  Fd target = CreateTemp(folder.Get(), temp);
  if (!target.Valid()) return Why(folder_, errno);
  RunRecord counted = record;
  bool source_failed = false;
  error = Compress(log, target.Get(), counted, source_failed);
  if (error != 0) {
    unlinkat(folder.Get(), temp.c_str(), 0);
    return source_failed ? "the job's log cannot be read: " + std::string(std::strerror(error))
                         : Why(folder_, error);
  }
  const FolderLock lock(folder.Get());
  error = Install(folder.Get(), target, temp, name);
  if (error != 0) return Why(folder_, error);
  record.log = name;
  record.lines = counted.lines;
  record.error_lines = counted.error_lines;
  record.warning_lines = counted.warning_lines;
  return "";
}

std::string RunStore::Rotate() const {
  int error = 0;
  const Fd folder = OpenFolder(folder_, error);
  if (!folder.Valid()) return Why(folder_, error);
  const FolderLock lock(folder.Get());
  std::vector<RunRecord> records = ReadRecords(folder.Get());
  NewestFirst(records);
  const auto size_of = [&folder](const std::string& name) -> uint64_t {
    struct stat info;
    if (fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !RootsFile(info)) {
      return 0;
    }
    return static_cast<uint64_t>(info.st_size);
  };
  struct Run {
    const RunRecord* record;
    uint64_t bytes;
    bool removable;
  };
  std::vector<Run> runs;
  uint64_t total = 0;
  std::map<RunKind, size_t> seen;
  for (const RunRecord& record : records) {
    const size_t index = seen[record.kind]++;
    const uint64_t bytes = size_of(record.name) + size_of(StemOf(record.name) + kLogSuffix);
    total += bytes;
    // The newest run of each kind is the one the menu tells of.
    runs.push_back({&record, bytes, record.complete && index > 0});
  }
  const auto remove = [&](const Run& run) {
    for (const std::string& name : {run.record->name, StemOf(run.record->name) + kLogSuffix}) {
      if (unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT && error == 0) {
        error = errno;
      }
    }
    total -= run.bytes;
  };
  std::map<RunKind, size_t> kept;
  std::vector<Run> left;
  for (const Run& run : runs) {
    if (run.removable && kept[run.record->kind] >= limits_.runs_per_kind) {
      remove(run);
    } else {
      ++kept[run.record->kind];
      left.push_back(run);
    }
  }
  for (auto run = left.rbegin(); run != left.rend() && total > limits_.bytes; ++run) {
    if (run->removable) remove(*run);
  }
  error = error != 0 ? error : RemoveLeftOvers(folder.Get(), records);
  fsync(folder.Get());
  return error == 0 ? "" : Why(folder_, error);
}

}  // namespace jobs
