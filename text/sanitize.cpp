#include "text/sanitize.h"

#include <cstdint>
#include <vector>

#include "text/ascii_scan.h"
#include "text/utf8.h"

namespace text {

namespace {

constexpr char32_t kBel = 0x07;
constexpr char32_t kBs = 0x08;
constexpr char32_t kTab = 0x09;
constexpr char32_t kCr = 0x0D;
constexpr char32_t kCan = 0x18;
constexpr char32_t kSub = 0x1A;
constexpr char32_t kEsc = 0x1B;
constexpr char32_t kDel = 0x7F;
constexpr char32_t kDcs = 0x90;
constexpr char32_t kSos = 0x98;
constexpr char32_t kCsi = 0x9B;
constexpr char32_t kSt = 0x9C;
constexpr char32_t kOsc = 0x9D;
constexpr char32_t kPm = 0x9E;
constexpr char32_t kApc = 0x9F;

constexpr size_t kTabWidth = 8;
// A character with its combining marks; further marks are dropped, as the canvas drops them.
constexpr size_t kMaxCellBytes = 32;

// One terminal line and its cursor, as the text is written onto it: its characters go to
// `out`, which starts empty.
class Line {
 public:
  Line(std::string& out, size_t expected_bytes) : bytes_(out) { bytes_.reserve(expected_bytes); }

  // A run of printable ASCII. At the end of the line, the common case, it is copied whole and
  // its cells are made only if something comes back over it.
  void WriteAscii(std::string_view run) {
    if (cursor_ != cells_.size() + unsettled_) {
      for (const char c : run) Write(static_cast<unsigned char>(c));
      return;
    }
    bytes_.append(run);
    unsettled_ += run.size();
    cursor_ += run.size();
  }

  void Write(char32_t cp) {
    Settle();
    if (cp < 0x80 && cursor_ == cells_.size()) {
      // The common case, ASCII at the end of the line.
      cells_.push_back({bytes_.size(), 1, 1});
      bytes_ += static_cast<char>(cp);
      ++cursor_;
      return;
    }
    const int width = CharWidth(cp);
    if (width == 0) {
      Combine(cp);
      return;
    }
    const size_t end = cursor_ + static_cast<size_t>(width);
    if (cursor_ != cells_.size()) in_order_ = false;
    if (cells_.size() < end) cells_.resize(end);
    for (size_t col = cursor_; col < end; ++col) SplitWide(col);
    const size_t offset = bytes_.size();
    AppendUtf8(bytes_, cp);
    cells_[cursor_] = {offset, static_cast<uint32_t>(bytes_.size() - offset), 1};
    if (width == 2) cells_[cursor_ + 1] = {0, 0, 0};
    cursor_ = end;
  }
  void CarriageReturn() { cursor_ = 0; }
  void Backspace() {
    if (cursor_ > 0) --cursor_;
  }
  void Tab() { cursor_ = (cursor_ / kTabWidth + 1) * kTabWidth; }

  // Leaves in `out` what the line shows.
  void Finish() {
    if (in_order_) return;
    Settle();
    std::string text;
    text.reserve(bytes_.size() + cells_.size());
    for (const Cell& cell : cells_) {
      if (!cell.starts) continue;
      if (cell.length == 0) {
        text += ' ';
      } else {
        text.append(bytes_, cell.offset, cell.length);
      }
    }
    bytes_ = std::move(text);
  }

 private:
  struct Cell {
    size_t offset = 0;
    uint32_t length = 0;  // 0: a blank
    uint8_t starts = 1;   // 0: the right half of a wide character
  };

  // Makes the cells of the ASCII written last, which ends bytes_: one byte to a column.
  void Settle() {
    for (size_t offset = bytes_.size() - unsettled_; offset < bytes_.size(); ++offset) {
      cells_.push_back({offset, 1, 1});
    }
    unsettled_ = 0;
  }

  // Overwriting either half of a wide character blanks the other half, as a terminal does.
  void SplitWide(size_t col) {
    if (!cells_[col].starts) {
      cells_[col - 1] = Cell{};
    } else if (col + 1 < cells_.size() && cells_[col].length > 0 && !cells_[col + 1].starts) {
      cells_[col + 1] = Cell{};
    }
  }

  // A combining mark joins the character left of the cursor.
  void Combine(char32_t cp) {
    if (cursor_ == 0 || cursor_ > cells_.size()) return;
    size_t col = cursor_ - 1;
    if (!cells_[col].starts) --col;
    Cell& cell = cells_[col];
    if (cell.length == 0) return;
    std::string mark = EncodeUtf8(cp);
    if (cell.length + mark.size() > kMaxCellBytes) return;
    if (cell.offset + cell.length != bytes_.size()) {
      // The character was written before the last one: move its bytes to the end.
      in_order_ = false;
      const size_t offset = bytes_.size();
      bytes_.append(bytes_, cell.offset, cell.length);
      cell.offset = offset;
    }
    bytes_ += mark;
    cell.length += static_cast<uint32_t>(mark.size());
  }

  std::string& bytes_;  // every character written, in the order written
  std::vector<Cell> cells_;
  size_t unsettled_ = 0;  // columns after cells_ written by WriteAscii, with no cells yet
  size_t cursor_ = 0;
  bool in_order_ = true;  // every character written after the last, so bytes_ is the text
};

// Reads escape sequences and controls, as a terminal's input parser does, and writes the rest.
class Parser {
 public:
  Parser(std::string& out, size_t expected_bytes) : line_(out, expected_bytes) {}

  // Whether printable characters are written, not read as part of a sequence.
  bool InGround() const { return state_ == State::kGround; }
  // A run of printable ASCII, in the ground state.
  void WriteAscii(std::string_view run) { line_.WriteAscii(run); }

  void Feed(char32_t cp) {
    if (cp == kEsc) {
      state_ = State::kEscape;
    } else if (cp == kCan || cp == kSub) {
      state_ = State::kGround;
    } else if (cp >= 0x80 && cp < 0xA0) {
      C1(cp);
    } else if (state_ == State::kString) {
      if (cp == kBel && bel_ends_string_) state_ = State::kGround;
    } else if (cp < 0x20) {
      C0(cp);
    } else if (cp != kDel && !IsFormatControl(cp)) {
      Printable(cp);
    }
  }

  void Finish() { line_.Finish(); }

 private:
  enum class State : uint8_t { kGround, kEscape, kEscapeIntermediate, kControlSequence, kString };

  void C0(char32_t cp) {
    if (cp == kCr) line_.CarriageReturn();
    if (cp == kBs) line_.Backspace();
    if (cp == kTab) line_.Tab();
  }

  void C1(char32_t cp) {
    switch (cp) {
      case kCsi:
        state_ = State::kControlSequence;
        break;
      case kOsc:
        StartString(true);
        break;
      case kDcs:
      case kSos:
      case kPm:
      case kApc:
        StartString(false);
        break;
      default:  // ST ends a string; the other C1 controls do nothing here
        state_ = State::kGround;
    }
  }

  void StartString(bool bel_ends) {
    state_ = State::kString;
    bel_ends_string_ = bel_ends;
  }

  void Printable(char32_t cp) {
    switch (state_) {
      case State::kGround:
        line_.Write(cp);
        break;
      case State::kEscape:
        Escaped(cp);
        break;
      case State::kEscapeIntermediate:
      case State::kControlSequence:
        if (cp >= 0x40 && cp < 0x7F) {
          state_ = State::kGround;
        } else if (cp > 0x7F) {
          Abort(cp);
        } else if (state_ == State::kEscapeIntermediate && cp >= 0x30) {
          state_ = State::kGround;
        }
        break;
      case State::kString:
        break;
    }
  }

  // The character after ESC.
  void Escaped(char32_t cp) {
    switch (cp) {
      case '[':
        state_ = State::kControlSequence;
        return;
      case ']':
        StartString(true);
        return;
      case 'P':
      case 'X':
      case '^':
      case '_':
        StartString(false);
        return;
    }
    if (cp < 0x30) {
      state_ = State::kEscapeIntermediate;
    } else if (cp < 0x7F) {
      state_ = State::kGround;
    } else {
      Abort(cp);
    }
  }

  // A character that cannot be part of a sequence ends it and shows.
  void Abort(char32_t cp) {
    state_ = State::kGround;
    line_.Write(cp);
  }

  Line line_;
  State state_ = State::kGround;
  bool bel_ends_string_ = false;
};

// Writes what the line shows into `out`, which is empty; the line starts with `pos` bytes of
// printable ASCII.
void WriteShown(std::string_view raw, size_t pos, std::string& out) {
  Parser parser(out, raw.size());
  parser.WriteAscii(raw.substr(0, pos));
  while (pos < raw.size()) {
    if (parser.InGround()) {
      const size_t run = PrintableAsciiPrefix(raw.substr(pos));
      parser.WriteAscii(raw.substr(pos, run));
      pos += run;
      if (pos == raw.size()) break;
    }
    const auto byte = static_cast<unsigned char>(raw[pos]);
    if (byte < 0x80) {
      ++pos;
      parser.Feed(byte);
    } else {
      parser.Feed(DecodeUtf8(raw, pos));
    }
  }
  parser.Finish();
}

}  // namespace

std::string SanitizeLine(std::string_view raw) {
  const size_t plain = PrintableAsciiPrefix(raw);
  if (plain == raw.size()) return std::string(raw);
  std::string shown;
  WriteShown(raw, plain, shown);
  return shown;
}

std::string_view SanitizeLine(std::string_view raw, std::string& buffer) {
  const size_t plain = PrintableAsciiPrefix(raw);
  if (plain == raw.size()) return raw;
  buffer.clear();
  WriteShown(raw, plain, buffer);
  return buffer;
}

}  // namespace text
