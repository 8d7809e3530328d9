#ifndef TUI_LINE_STORE_H_
#define TUI_LINE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tui/text_search.h"

namespace tui {

// The lines of a text, kept compactly for logs of millions of lines: the bytes of the lines,
// each followed by its newline, in large chunks, and the start of every line in an index.
// A line never spans two chunks, so every line can be read in place.
class LineStore {
 public:
  static constexpr size_t kChunkSize = size_t{4} << 20;
  // Less room than this is not readied ahead of text (Prepare): a replay of it is over before a
  // thread of its own would be of use, and would only compete with it.
  static constexpr size_t kLeastPrepared = size_t{32} << 20;

  // Adds text, newlines included. Text after the last newline starts a line that the next
  // append continues. Amortised constant time per byte.
  void Append(std::string_view text);
  // Adds whole lines, none of which holds a newline, each followed by a newline: one copy and
  // one index entry a line, with no scan of its text. After text that ended without a newline,
  // the first line ends that open line, as with Append.
  void AppendLines(std::span<const std::string_view> lines);
  void Clear();
  // Readies room for about `bytes` more text before it comes: the memory for the text and its
  // index is mapped now, and a thread of the store's own faults the text's pages in while the
  // text is still on its way (a page's first touch costs far more than the copy into it), so
  // appends find them ready and map nothing. Only a hint: text beyond it is stored as usual.
  void Prepare(size_t bytes);

  // Lines: the text split at its newlines; a newline at the very end starts no new line.
  size_t Count() const { return starts_.size(); }
  std::string_view Line(size_t index) const;
  std::string Text() const;
  size_t Bytes() const;

  // The first line of the lines from `first` up to `last` (not included) that holds `pattern`,
  // or `last` when none does; FindLast: the last such line. Each scans the lines' bytes a chunk
  // at a time, not line by line.
  size_t Find(size_t first, size_t last, const TextPattern& pattern) const;
  size_t FindLast(size_t first, size_t last, const TextPattern& pattern) const;

 private:
  // Memory mapped apart from the heap, given back to the system when freed.
  struct Unmap {
    size_t bytes;
    void operator()(char* data) const;
  };
  using Memory = std::unique_ptr<char[], Unmap>;

  // At least `bytes` of memory; `bytes` becomes the size mapped.
  static Memory Map(size_t& bytes);

  // The start of every line, in blocks that are never copied to grow: a small one first, for
  // the many short texts, then blocks of 2 MiB in huge pages, so that the index of a big log
  // costs a page fault every 2 MiB, not every 4 KiB.
  class Index {
   public:
    size_t size() const { return size_; }
    uint64_t operator[](size_t i) const { return Block(i >> kBlockBits)[i & kBlockMask]; }
    uint64_t& back() { return Block((size_ - 1) >> kBlockBits)[(size_ - 1) & kBlockMask]; }
    void push_back(uint64_t start) {
      if (size_ == capacity_) Grow();
      Block(size_ >> kBlockBits)[size_ & kBlockMask] = start;
      ++size_;
    }
    // Maps room for `entries` in all, without touching it.
    void reserve(size_t entries);
    void clear();

   private:
    static constexpr int kBlockBits = 18;
    static constexpr size_t kBlockMask = (size_t{1} << kBlockBits) - 1;
    static constexpr size_t kFirstEntries = 512;

    uint64_t* Block(size_t block) const {
      return reinterpret_cast<uint64_t*>(blocks_[block].get());
    }
    void Grow();

    std::vector<Memory> blocks_;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };
  struct Chunk {
    Memory data;
    size_t capacity = 0;
    size_t used = 0;
  };
  static constexpr int kOffsetBits = 40;

  static uint64_t Pack(size_t chunk, size_t offset) {
    return (static_cast<uint64_t>(chunk) << kOffsetBits) | offset;
  }
  static size_t ChunkOf(uint64_t start) { return start >> kOffsetBits; }
  static size_t OffsetOf(uint64_t start) { return start & ((uint64_t{1} << kOffsetBits) - 1); }

  // The lines of [first, last) that lie in the chunk of `first`: up to the returned line.
  size_t ChunkRunEnd(size_t first, size_t last) const;
  // The bytes of the lines [first, end), all in one chunk.
  std::string_view Run(size_t first, size_t end) const;
  // The line of [first, end) that holds the byte `at` of their run.
  size_t LineOfByte(size_t first, size_t end, const char* at) const;

  // Makes room for `bytes` more bytes of the open line in the last chunk.
  void Reserve(size_t bytes);
  void Write(std::string_view bytes);

  std::vector<Chunk> chunks_;
  Index starts_;       // chunk and offset of each line
  bool open_ = false;  // the last line has no newline yet
  // Faults in the pages of prepared room; stopped and joined before any chunk is unmapped.
  std::jthread preparing_;
};

}  // namespace tui

#endif  // TUI_LINE_STORE_H_
