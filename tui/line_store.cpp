#include "tui/line_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace tui {

namespace {

constexpr size_t kPage = size_t{4} << 10;
constexpr size_t kHugePage = size_t{2} << 20;
// The most room made ready ahead of text.
constexpr size_t kMostPrepared = size_t{1} << 30;
// The shortest average line that Prepare readies index room for.
constexpr size_t kPreparedLineBytes = 32;

// Faults in the pages of `bytes` at `data`, a huge page at a time, until `stop` is set. The
// kernel fills them without touching their contents, so text written meanwhile stays.
void FaultIn(char* data, size_t bytes, const std::stop_token& stop) {
  for (size_t done = 0; done < bytes && !stop.stop_requested(); done += kHugePage) {
    if (madvise(data + done, std::min(kHugePage, bytes - done), MADV_POPULATE_WRITE) != 0) return;
  }
}

}  // namespace

void LineStore::Unmap::operator()(char* data) const { munmap(data, bytes); }

// At least `bytes` of memory, mapped apart from the heap so that it goes back to the system
// when freed and the next big log gets the same pages again. From 2 MiB on it is whole huge
// pages, aligned to them, which the kernel may back with huge pages: a big log then costs a
// page fault every 2 MiB instead of every 4 KiB. `bytes` becomes the size mapped.
LineStore::Memory LineStore::Map(size_t& bytes) {
  const bool huge = bytes >= kHugePage;
  const size_t unit = huge ? kHugePage : kPage;
  bytes = (bytes + unit - 1) / unit * unit;
  const size_t mapped = huge ? bytes + kHugePage : bytes;
  void* data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(data);
  if (huge) {
    const auto address = reinterpret_cast<uintptr_t>(start);
    char* aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
    if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
    const size_t after = static_cast<size_t>(start + mapped - (aligned + bytes));
    if (after > 0) munmap(aligned + bytes, after);
    start = aligned;
    madvise(start, bytes, MADV_HUGEPAGE);
  }
  return Memory(start, Unmap{bytes});
}

void LineStore::Index::Grow() {
  constexpr size_t kEntry = sizeof(uint64_t);
  if (blocks_.empty()) {
    size_t bytes = kFirstEntries * kEntry;
    blocks_.push_back(Map(bytes));
    capacity_ = kFirstEntries;
    return;
  }
  size_t bytes = (kBlockMask + 1) * kEntry;
  Memory block = Map(bytes);
  if (capacity_ < kBlockMask + 1) {
    // The small first block becomes a whole one.
    std::memcpy(block.get(), blocks_[0].get(), size_ * kEntry);
    blocks_[0] = std::move(block);
  } else {
    blocks_.push_back(std::move(block));
  }
  capacity_ = blocks_.size() * (kBlockMask + 1);
}

void LineStore::Index::reserve(size_t entries) {
  while (capacity_ < entries) Grow();
}

void LineStore::Index::clear() {
  blocks_.clear();
  size_ = 0;
  capacity_ = 0;
}

void LineStore::Reserve(size_t bytes) {
  if (!chunks_.empty() && chunks_.back().capacity - chunks_.back().used >= bytes) return;
  // The open line moves to the new chunk with the room it needs, so that it stays whole.
  const size_t used = chunks_.empty() ? 0 : chunks_.back().used;
  const size_t open_start = open_ ? OffsetOf(starts_.back()) : used;
  const size_t open_length = used - open_start;
  const size_t needed = open_length + bytes;
  Chunk chunk;
  chunk.capacity = std::max(kChunkSize, open_length > 0 ? 2 * needed : needed);
  chunk.data = Map(chunk.capacity);
  if (open_length > 0) {
    std::memcpy(chunk.data.get(), chunks_.back().data.get() + open_start, open_length);
  }
  chunk.used = open_length;
  if (!chunks_.empty() && open_start == 0) {
    // The chunk that goes may be the one whose pages are being faulted in.
    preparing_ = std::jthread();
    chunks_.back() = std::move(chunk);
  } else {
    if (!chunks_.empty()) chunks_.back().used = open_start;
    chunks_.push_back(std::move(chunk));
  }
  if (open_) starts_.back() = Pack(chunks_.size() - 1, 0);
}

void LineStore::Write(std::string_view bytes) {
  Reserve(bytes.size());
  Chunk& chunk = chunks_.back();
  std::memcpy(chunk.data.get() + chunk.used, bytes.data(), bytes.size());
  chunk.used += bytes.size();
}

void LineStore::Append(std::string_view text) {
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
    if (!open_) {
      Reserve(length);
      starts_.push_back(Pack(chunks_.size() - 1, chunks_.back().used));
    }
    Write(text.substr(0, length));
    open_ = newline == std::string_view::npos;
    text.remove_prefix(length);
  }
}

void LineStore::AppendLines(std::span<const std::string_view> lines) {
  if (open_ && !lines.empty()) {
    Append(lines.front());
    Append("\n");
    lines = lines.subspan(1);
  }
  Chunk* chunk = chunks_.empty() ? nullptr : &chunks_.back();
  for (const std::string_view line : lines) {
    const size_t bytes = line.size() + 1;
    if (chunk == nullptr || chunk->capacity - chunk->used < bytes) {
      Reserve(bytes);
      chunk = &chunks_.back();
    }
    starts_.push_back(Pack(chunks_.size() - 1, chunk->used));
    char* at = chunk->data.get() + chunk->used;
    std::memcpy(at, line.data(), line.size());
    at[line.size()] = '\n';
    chunk->used += bytes;
  }
}

void LineStore::Prepare(size_t bytes) {
  bytes = std::min(bytes, kMostPrepared);
  // Room for an open line is left to its appends: it moves whole when it outgrows its chunk.
  if (bytes < kLeastPrepared || open_) return;
  Reserve(bytes);
  // The index gets room for lines of a few dozen bytes: mapped now, while mapping waits for
  // no one, and touched only where lines come.
  starts_.reserve(starts_.size() + bytes / kPreparedLineBytes);
  Chunk& chunk = chunks_.back();
  // One thread at a time: the room an earlier hint readied is either filled or being filled.
  preparing_ =
      std::jthread([data = chunk.data.get() + chunk.used, room = chunk.capacity - chunk.used](
                       const std::stop_token& stop) { FaultIn(data, room, stop); });
}

void LineStore::Clear() {
  preparing_ = std::jthread();
  chunks_.clear();
  starts_.clear();
  open_ = false;
}

std::string_view LineStore::Line(size_t index) const {
  const size_t chunk = ChunkOf(starts_[index]);
  const size_t offset = OffsetOf(starts_[index]);
  size_t end;
  if (index + 1 < starts_.size() && ChunkOf(starts_[index + 1]) == chunk) {
    end = OffsetOf(starts_[index + 1]) - 1;
  } else {
    const bool last_open = open_ && index + 1 == starts_.size();
    end = chunks_[chunk].used - (last_open ? 0 : 1);
  }
  return {chunks_[chunk].data.get() + offset, end - offset};
}

std::string LineStore::Text() const {
  std::string text;
  text.reserve(Bytes());
  for (const Chunk& chunk : chunks_) text.append(chunk.data.get(), chunk.used);
  return text;
}

size_t LineStore::Bytes() const {
  size_t bytes = 0;
  for (const Chunk& chunk : chunks_) bytes += chunk.used;
  return bytes;
}

size_t LineStore::ChunkRunEnd(size_t first, size_t last) const {
  const size_t chunk = ChunkOf(starts_[first]);
  size_t low = first + 1;
  size_t high = last;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (ChunkOf(starts_[middle]) == chunk) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::string_view LineStore::Run(size_t first, size_t end) const {
  const size_t chunk = ChunkOf(starts_[first]);
  const size_t begin = OffsetOf(starts_[first]);
  const size_t stop = end < starts_.size() && ChunkOf(starts_[end]) == chunk
                          ? OffsetOf(starts_[end])
                          : chunks_[chunk].used;
  return {chunks_[chunk].data.get() + begin, stop - begin};
}

size_t LineStore::LineOfByte(size_t first, size_t end, const char* at) const {
  const size_t chunk = ChunkOf(starts_[first]);
  const uint64_t wanted = Pack(chunk, static_cast<size_t>(at - chunks_[chunk].data.get()));
  // The last line of the run that starts at or before the byte.
  size_t low = first;
  size_t high = end;
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (starts_[middle] <= wanted) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

size_t LineStore::Find(size_t first, size_t last, const TextPattern& pattern) const {
  last = std::min(last, Count());
  for (size_t line = first; line < last;) {
    const size_t end = ChunkRunEnd(line, last);
    const std::string_view run = Run(line, end);
    if (const char* hit = pattern.FindIn(run.data(), run.data() + run.size())) {
      return LineOfByte(line, end, hit);
    }
    line = end;
  }
  return last;
}

size_t LineStore::FindLast(size_t first, size_t last, const TextPattern& pattern) const {
  last = std::min(last, Count());
  // The runs of the chunks from the last one back; in a run, the matches one line after another.
  for (size_t end = last; end > first;) {
    size_t begin = first;
    while (ChunkRunEnd(begin, end) < end) begin = ChunkRunEnd(begin, end);
    size_t found = end;
    for (size_t line = begin; line < end;) {
      const std::string_view run = Run(line, end);
      const char* hit = pattern.FindIn(run.data(), run.data() + run.size());
      if (hit == nullptr) break;
      found = LineOfByte(line, end, hit);
      line = found + 1;
    }
    if (found < end) return found;
    end = begin;
  }
  return last;
}

}  // namespace tui
