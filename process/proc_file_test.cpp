/*
 * Checks the two readers against files of known bytes in a temporary folder and against the real
 * /proc. Tables pair a byte limit with the exact text expected, which pins down where the cut
 * falls and what becomes of the last record. The close-on-exec check needs two threads: a reader
 * held inside a named pipe, and the test itself, which inspects the reader's descriptor before it
 * lets the pipe end.
 */
#include "process/proc_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace process {
namespace {

namespace fs = std::filesystem;

class ProcFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvory-proc-file-test-XXXXXX";
    // Resolved because DescriptorIsCloseOnExec compares this path with a link under /proc/self/fd,
    // which shows it without symbolic links.
    dir_ = fs::canonical(mkdtemp(pattern)).string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(ProcFileTest, ReadsUpToTheLimit) {
  // Longer than one read, so the file comes in several pieces.
  std::string text;
  // Each line is a different number, so a lost or repeated piece changes the text; the loop ends
  // at 100004 bytes, after 18518.
  for (int i = 0; text.size() < 100000; ++i) text += std::to_string(i) + '\n';
  std::ofstream(dir_ + "/file", std::ios::binary) << text;
  struct Case {
    std::string name;
    size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"the default limit takes it whole", kProcFileLimit, text},
      {"a limit of its size takes it whole", text.size(), text},
      {"a limit inside the first read", 5, text.substr(0, 5)},
      {"a limit beyond the first read", 70000, text.substr(0, 70000)},
      {"no bytes at all", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadProcFile(dir_ + "/file", c.limit), c.want) << c.name;
}

TEST_F(ProcFileTest, RecordsCutByTheLimitAreLeftOut) {
  const std::string lines = "btime 1797429731\nprocesses 1234\n";
  // The length is given because the literal holds '\0' bytes: 8 + 12 + 6 = 26, so a limit of 24
  // cuts the third word and leaves 20 bytes.
  const std::string words("/bin/sh\0/opt/job.sh\0--all\0", 26);
  std::ofstream(dir_ + "/lines", std::ios::binary) << lines;
  std::ofstream(dir_ + "/words", std::ios::binary) << words;
  std::ofstream(dir_ + "/open", std::ios::binary) << "first\nlast";
  struct Case {
    std::string name, file;
    char end;
    size_t limit;
    std::string want;
  };
  // The first line takes 17 bytes with its '\n', so a limit of 17 keeps it and 12 keeps nothing.
  // The file "open" has 10 bytes: at a limit of 10 its end was not seen, so "last" counts as cut.
  const Case cases[] = {
      {"a line cut inside its number", "lines", '\n', 12, ""},
      {"the whole lines before the cut", "lines", '\n', 20, "btime 1797429731\n"},
      {"a limit just past a line's end", "lines", '\n', 17, "btime 1797429731\n"},
      {"all of it", "lines", '\n', 100, lines},
      {"words", "words", '\0', 24, words.substr(0, 20)},
      {"a last line without its end, read whole", "open", '\n', 100, "first\nlast"},
      {"a last line without its end that fills the limit", "open", '\n', 10, "first\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadProcRecords(dir_ + "/" + c.file, c.end, c.limit), c.want) << c.name;
  }
  EXPECT_EQ(ReadProcRecords(dir_ + "/missing", '\n'), std::nullopt);
}

TEST_F(ProcFileTest, ReadsTheRealProcToItsEnd) {
  const std::optional<std::string> status = ReadProcFile("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->rfind("Name:\t", 0), 0u) << *status;
  EXPECT_NE(status->find("\nUid:\t"), std::string::npos) << *status;
  EXPECT_EQ(status->back(), '\n');
}

TEST_F(ProcFileTest, NothingWhenTheFileCannotBeRead) {
  fs::create_directory(dir_ + "/folder");
  // A directory can be opened for reading but read fails on it, so a failure after the open is
  // covered too.
  for (const std::string& path : {dir_ + "/missing", dir_ + "/folder", std::string()}) {
    EXPECT_EQ(ReadProcFile(path), std::nullopt) << path;
  }
}

// Read through a named pipe, the reader's descriptor stays open until the writer closes its
// end, so its flags can be looked at while it reads.
TEST_F(ProcFileTest, DescriptorIsCloseOnExec) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::optional<std::string> text;
  std::thread reader([&] { text = ReadProcFile(fifo); });
  // Opening the writing end waits until the reader has opened its own.
  const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The writer may wake before the reader's descriptor is in the table: it is looked for until
  // it shows.
  int reader_fd = -1;
  for (int round = 0; round < 5000 && reader_fd < 0; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      std::error_code error;
      if (fd != writer && fs::read_symlink(entry.path(), error) == fifo) reader_fd = fd;
    }
  }
  const int flags = reader_fd < 0 ? -1 : fcntl(reader_fd, F_GETFD);
  EXPECT_EQ(write(writer, "text", 4), 4);
  close(writer);
  reader.join();
  EXPECT_EQ(text, "text");
  // Checked after the join, since a fatal failure before it would destroy a joinable thread, and
  // before the mask test, since -1 has the FD_CLOEXEC bit set too.
  ASSERT_GE(flags, 0);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace process
