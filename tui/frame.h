#ifndef TUI_FRAME_H_
#define TUI_FRAME_H_

#include <memory>
#include <string>
#include <vector>

#include "tui/box.h"

namespace tui {

// Space around one widget, with lines of text above it (header) or below it (footer). It passes
// the focus and every key on to its widget.
class Frame : public Box {
 public:
  explicit Frame(std::shared_ptr<Widget> inner);

  // Blank rows above the header and below the footer, rows between the header and the widget
  // and between the widget and the footer (only where there is text), and blank columns on the
  // left and right. One each at first.
  void SetBorders(int top, int bottom, int header_spacing, int footer_spacing, int left, int right);
  // A line of plain text: header lines go down from the top, footer lines up from the bottom.
  void AddText(std::string text, bool header, Align align, uint8_t color);

  void Draw(Canvas& canvas) override;
  bool HandleKey(const Key& key, const FocusFn& focus) override;
  void Focus(const FocusFn& delegate) override;
  bool HasFocus() const override;
  OutOfView ContentOutOfView() const override;

 private:
  // The text lines and the widget.
  void DrawContent(Canvas& canvas);

  struct Line {
    std::string text;
    bool header;
    Align align;
    uint8_t color;
  };

  std::shared_ptr<Widget> inner_;
  std::vector<Line> lines_;
  int top_ = 1;
  int bottom_ = 1;
  int header_spacing_ = 1;
  int footer_spacing_ = 1;
  int left_ = 1;
  int right_ = 1;
};

}  // namespace tui

#endif  // TUI_FRAME_H_
