#include "tui/text_view.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "text/utf8.h"
#include "tui/form.h"
#include "tui/markup.h"
#include "tui/theme.h"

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

void TextView::SetScrollable(bool scrollable) {
  std::lock_guard lock(mutex_);
  scrollable_ = scrollable;
}

bool TextView::Scrollable() const {
  std::lock_guard lock(mutex_);
  return scrollable_;
}

void TextView::SetMarkup(bool markup) {
  std::lock_guard lock(mutex_);
  markup_ = markup;
}

int TextView::FieldHeight() const { return field_height_ < 1 ? 5 : field_height_; }

bool TextView::TakesFocus() const { return Scrollable(); }

void TextView::SetText(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    lines_.Clear();
    lines_.Append(text);
    top_line_ = 0;
    column_ = 0;
  }
  Changed();
}

void TextView::Clear() { SetText({}); }

void TextView::Append(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    lines_.Append(text);
  }
  Changed();
}

void TextView::AppendLineLocked(std::string_view line) {
  lines_.Append(line);
  lines_.Append("\n");
  follows_end_ = true;
  column_ = 0;
}

void TextView::AppendLine(std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    AppendLineLocked(line);
  }
  Changed();
}

void TextView::AppendLines(std::span<const std::string> lines) {
  {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines) AppendLineLocked(line);
  }
  Changed();
}

void TextView::AppendLines(std::span<const std::string_view> lines) {
  {
    std::lock_guard lock(mutex_);
    lines_.AppendLines(lines);
    follows_end_ = true;
    column_ = 0;
  }
  Changed();
}

void TextView::Prepare(size_t bytes) {
  std::lock_guard lock(mutex_);
  lines_.Prepare(bytes);
}

void TextView::ShowNow() { Changed(Redraw::kNow); }

void TextView::SetChangedFunc(std::function<void(Redraw)> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void TextView::Changed(Redraw redraw) {
  std::function<void(Redraw)> changed;
  {
    std::lock_guard lock(mutex_);
    changed = changed_;
  }
  if (changed) changed(redraw);
}

std::string TextView::GetText() const {
  std::lock_guard lock(mutex_);
  return lines_.Text();
}

std::string TextView::GetLine(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < lines_.Count() ? std::string(lines_.Line(index)) : std::string();
}

size_t TextView::LineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.Count();
}

TextView::ScrollPosition TextView::GetScrollPosition() const {
  const int rows = FieldRect(field_width_).h;
  std::lock_guard lock(mutex_);
  return {TopLine(rows), column_, follows_end_};
}

size_t TextView::TopLine(int rows) const {
  const size_t page = static_cast<size_t>(std::max(rows, 1));
  const size_t last_top = lines_.Count() > page ? lines_.Count() - page : 0;
  if (follows_end_ || !scrollable_) return last_top;
  return std::min(top_line_, last_top);
}

void TextView::ScrollVertically(long delta, int rows) {
  if (delta > 0 && follows_end_) return;
  const long top = static_cast<long>(TopLine(rows));
  const long last_top = static_cast<long>(lines_.Count()) - std::max(rows, 1);
  top_line_ = static_cast<size_t>(std::clamp(top + delta, 0L, std::max(last_top, 0L)));
  if (delta < 0) follows_end_ = false;
}

// Moves one column right while some line in view still has text beyond the right edge.
void TextView::ScrollRight(const Rect& field) {
  const size_t top = TopLine(field.h);
  for (size_t i = top; i < top + static_cast<size_t>(field.h) && i < lines_.Count(); ++i) {
    if (MarkupWiderThan(lines_.Line(i), column_ + field.w, markup_)) {
      ++column_;
      return;
    }
  }
}

bool TextView::HandleKey(const Key& key, const FocusFn&) {
  const Rect field = FieldRect(field_width_);
  const long page = std::max(field.h, 1);
  std::lock_guard lock(mutex_);
  if (!scrollable_) return false;
  if (key.Is(KeyCode::kUp) || key.IsRune('k')) {
    ScrollVertically(-1, field.h);
  } else if (key.Is(KeyCode::kDown) || key.IsRune('j')) {
    ScrollVertically(1, field.h);
  } else if (key.Is(KeyCode::kPageUp) || key.IsCtrl('b')) {
    ScrollVertically(-page, field.h);
  } else if (key.Is(KeyCode::kPageDown) || key.IsCtrl('f')) {
    ScrollVertically(page, field.h);
  } else if (key.Is(KeyCode::kHome) || key.IsRune('g')) {
    top_line_ = 0;
    follows_end_ = false;
  } else if (key.Is(KeyCode::kEnd) || key.IsRune('G')) {
    follows_end_ = true;
  } else if (key.Is(KeyCode::kLeft) || key.IsRune('h')) {
    column_ = std::max(column_ - 1, 0);
  } else if (key.Is(KeyCode::kRight) || key.IsRune('l')) {
    ScrollRight(field);
  } else {
    return false;
  }
  return true;
}

void TextView::Draw(Canvas& canvas) {
  canvas.Fill(rect_, StyleFor(Role::kBackground));
  out_of_view_ = {};
  const Rect field = DrawItemLabel(canvas, *this, field_width_);
  if (field.Empty()) return;
  ClipScope clip(canvas, field);
  const Style style = StyleFor(Role::kText);
  std::lock_guard lock(mutex_);
  const size_t top = TopLine(field.h);
  // Only a view that scrolls has rows to look for.
  out_of_view_ = {scrollable_ && top > 0,
                  scrollable_ && top + static_cast<size_t>(field.h) < lines_.Count()};
  for (int row = 0; row < field.h && top + row < lines_.Count(); ++row) {
    DrawMarkupLine(canvas, field.x, field.y + row, lines_.Line(top + row), column_, field.w, style,
                   markup_);
  }
}

}  // namespace tui
