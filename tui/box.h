#ifndef TUI_BOX_H_
#define TUI_BOX_H_

#include <optional>
#include <string>

#include "tui/theme.h"
#include "tui/widget.h"

namespace tui {

enum class Align : uint8_t { kLeft, kCenter };

// A rectangle with an optional border and title. The border is single-lined, and
// double-lined while the box or anything inside it holds the focus. Containers build on it.
//
// The bottom border line may hold key hints ("Tab next  Enter press"), from the column after
// the corner's neighbour on; hints that do not fit whole are left out from the end. Scroll
// marks, "▲" in the top line and "▼" in the bottom line, stand in the third column from the
// right (the corner and one line cell right of them) while content rows lie out of view above
// or below; hints end before them, and a title that reaches them keeps its place instead of
// the top mark.
class Box : public Widget {
 public:
  void SetBorder(bool border) { border_ = border; }
  bool HasBorder() const { return border_; }
  // The title is plain text, drawn as written; a title too long for the top line is cut and
  // ends in "…".
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& Title() const { return title_; }
  void SetTitleAlign(Align align) { title_align_ = align; }
  // A short state shown right-aligned in the top border, between blanks, with one border cell
  // before the scroll marks' column: plain text, drawn as written. It never covers a corner or the
  // title. When the space after the title is too short for it, `short_status` (a shorter form of
  // the same state, if given) stands in its place; when not even that fits, it is cut with "…",
  // and dropped when not even one cell of it fits. An `alert` (a state that tells of a failure)
  // shows in the theme's alert colours.
  void SetStatus(std::string status, std::string short_status = {}, bool alert = false) {
    status_ = std::move(status);
    short_status_ = std::move(short_status);
    status_alert_ = alert;
  }
  // A status whose end says the most (the name at the end of a path): cut at its start instead,
  // with "…" in front of what stays.
  void SetStatusKeepsEnd(bool keeps_end) { status_keeps_end_ = keeps_end; }
  const std::string& Status() const { return status_; }
  void SetBackground(Style style) { background_ = style; }
  // Key hints: the keys the widget takes, each with what it does, separated by two blanks.
  void SetHints(std::string hints) { hints_ = std::move(hints); }
  // A note in the bottom border before the hints (what the box waits for): plain text, drawn as
  // written, cut with "…" when the line is too short. The hints that still fit whole after it
  // follow it; the others give way. Empty: none. A note in `role` stands out from the border's
  // own texts (a warning).
  void SetNote(std::string note, std::optional<Role> role = std::nullopt) {
    note_ = std::move(note);
    note_role_ = role;
  }
  const std::string& Note() const { return note_; }
  // Where the content stands ("line 12,345 of 1,000,000, 1%"), right-aligned in the bottom
  // border with one line cell before the marks' column, between blanks: plain text, drawn as
  // written. The note goes first, the position takes what it leaves, in its short form where
  // only that fits, and the hints what lies between them. Empty: none.
  void SetPosition(std::string position, std::string short_position = {}) {
    position_ = std::move(position);
    short_position_ = std::move(short_position);
  }
  // A prompt being typed in the bottom border ("/text"), with the terminal's cursor `cursor`
  // columns into it: while it stands, the note and the hints give way to it. A prompt wider
  // than the line shows the part around the cursor.
  void SetPrompt(std::string prompt, int cursor) {
    prompt_ = std::move(prompt);
    prompt_cursor_ = cursor;
  }
  void ClearPrompt() { prompt_cursor_ = -1; }
  bool HasPrompt() const { return prompt_cursor_ >= 0; }

  // Rows of the content out of view at the last drawing, which the border marks.
  virtual OutOfView ContentOutOfView() const { return {}; }
  // Without a border, the container around the box marks them instead.
  OutOfView RowsOutOfView() const override { return border_ ? OutOfView{} : ContentOutOfView(); }
  // The column of the scroll marks.
  int MarkColumn() const { return rect_.Right() - 3; }

  // The area inside the border.
  Rect InnerRect() const;

  void Draw(Canvas& canvas) override;

 protected:
  // Fills the background and draws border and title; what derived widgets call first.
  void DrawFrame(Canvas& canvas);
  // Draws the prompt in the bottom border from column `x`, ending before column `end`.
  void DrawPrompt(Canvas& canvas, int x, int end);
  // Draws the position into the bottom border between columns `from` and `end`, at its end;
  // returns where the hints before it end.
  int DrawPosition(Canvas& canvas, int from, int end);
  // Draws the status after the title, whose cells end before column `title_end`.
  void DrawStatus(Canvas& canvas, int title_end);
  // Draws the scroll marks of ContentOutOfView in the border; what derived widgets call last,
  // once their content is laid out.
  void DrawScrollMarks(Canvas& canvas);

  Style background_ = StyleFor(Role::kBackground);
  Style border_style_ = StyleFor(Role::kBorder);
  Style title_style_ = StyleFor(Role::kTitle);

 private:
  bool border_ = false;
  std::string title_;
  std::string status_;
  std::string short_status_;
  bool status_alert_ = false;
  std::string hints_;
  std::string prompt_;
  int prompt_cursor_ = -1;  // -1: no prompt
  std::string note_;
  std::optional<Role> note_role_;
  std::string position_;
  std::string short_position_;
  bool status_keeps_end_ = false;
  Align title_align_ = Align::kLeft;
};

// Draws `text` into `width` columns from (x, y): cut with "…" in the last column when it is
// wider, placed left or centred otherwise. Returns the columns used.
int PutCut(Canvas& canvas, int x, int y, const std::string& text, Style style, int width,
           Align align);

// Draws as many whole hints of `hints` (separated by two blanks) as fit into `width` columns
// from (x, y), with a blank before and after them; when not even the first fits, it is cut
// with "…", or left out with `whole_only`. Returns the columns used.
int PutHints(Canvas& canvas, int x, int y, const std::string& hints, Style style, int width,
             bool whole_only = false);

}  // namespace tui

#endif  // TUI_BOX_H_
