#include "tui/modal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/wrap.h"
#include "tui/theme.h"

namespace tui {
namespace {

constexpr char kWarning[] =
    "Warning !!!\n\nThe script will destroy all labs, configurations, and images that are not "
    "present on the selected backup.\nIf the mirror option is unchecked, then you can restore "
    "needed labs from backup.";

// Moves the focus as the application does.
class FocusTracker {
 public:
  void Set(Widget* widget) {
    if (leaf_) leaf_->Blur();
    leaf_ = nullptr;
    bool delegated = false;
    widget->Focus([&](Widget* child) {
      delegated = true;
      Set(child);
    });
    if (!delegated) leaf_ = widget;
  }
  FocusFn Fn() {
    return [this](Widget* widget) { Set(widget); };
  }

 private:
  Widget* leaf_ = nullptr;
};

struct Fixture {
  explicit Fixture(const std::vector<std::string>& buttons) {
    modal.SetText(kWarning);
    modal.AddButtons(buttons);
    modal.SetDoneFunc([this](int index, const std::string& label) {
      done.push_back(std::to_string(index) + "/" + label);
    });
    focus.Set(&modal);
  }
  void Press(const Key& key) { modal.HandleKey(key, focus.Fn()); }

  Modal modal;
  FocusTracker focus;
  std::vector<std::string> done;
};

TEST(ModalTest, CentredWithWrappedText) {
  Canvas canvas(80, 24);
  Fixture f({"OK"});
  f.modal.Draw(canvas);
  // A third of the screen for the text, two columns of border and padding on either side.
  EXPECT_EQ(f.modal.GetRect(), (Rect{25, 3, 30, 17}));
  const std::string margin(25, ' ');
  const std::vector<std::string> inside = {
      "                            ",  //
      "        Warning !!!         ",  //
      "                            ",  //
      "  The script will destroy   ",  //
      " all labs, configurations,  ",  //
      "  and images that are not   ",  //
      "  present on the selected   ",  //
      "          backup.           ",  //
      "  If the mirror option is   ",  //
      "  unchecked, then you can   ",  //
      "  restore needed labs from  ",  //
      "          backup.           ",  //
      "                            ",  //
      "             OK             ",  //
      "                            ",  //
  };
  EXPECT_EQ(canvas.Row(2), std::string(80, ' '));
  EXPECT_EQ(canvas.Row(3).substr(0, 28), margin + "╔");
  for (size_t i = 0; i < inside.size(); ++i) {
    EXPECT_EQ(canvas.Row(4 + i), margin + "║" + inside[i] + "║" + margin) << i;
  }
  EXPECT_EQ(canvas.Row(19).substr(0, 28), margin + "╚");

  const Style border{StyleFor(Role::kBorder).fg, StyleFor(Role::kModal).bg, 0};
  EXPECT_EQ(canvas.At(25, 3).style, border);
  EXPECT_EQ(canvas.At(54, 10).style, border);
  EXPECT_EQ(canvas.At(26, 4).style, StyleFor(Role::kModal));
  EXPECT_EQ(canvas.At(34, 5).style, StyleFor(Role::kModal));
  EXPECT_EQ(canvas.At(36, 17).style, StyleFor(Role::kModal));
  EXPECT_EQ(canvas.At(37, 17).style, StyleFor(Role::kModalButtonFocused));
  EXPECT_EQ(canvas.At(42, 17).style, StyleFor(Role::kModalButtonFocused));
  EXPECT_EQ(canvas.At(43, 17).style, StyleFor(Role::kModal));
  EXPECT_EQ(canvas.At(24, 10).style, Style{});
  // The key hints in the bottom border ("╚═ Enter press"): the title's colour on the message's.
  EXPECT_EQ(canvas.Row(19).substr(0, 28 + std::string("═ Enter").size()), margin + "╚═ Enter");
  const Style hint{StyleFor(Role::kTitle).fg, StyleFor(Role::kModal).bg,
                   StyleFor(Role::kTitle).attrs};
  EXPECT_EQ(canvas.At(28, 19).style, hint);
  EXPECT_EQ(canvas.At(29, 19).style, hint);
}

std::string Trim(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// At 40x12 the warning does not fit a third of the screen: it takes the whole width, shows
// every line it can whole, and scrolls the rest with the marks in its border.
TEST(ModalTest, LongTextTakesTheScreenWidthThenScrolls) {
  Canvas canvas(40, 12);
  Fixture f({"OK"});
  f.modal.Draw(canvas);
  EXPECT_EQ(f.modal.GetRect(), canvas.Bounds());
  const std::vector<std::string> lines = text::WrapText(kWarning, 36);
  ASSERT_EQ(lines.size(), 8u);
  const auto shown = [&] {
    std::vector<std::string> rows;
    // Inside the border lines, three bytes each.
    for (int y = 2; y < 8; ++y) {
      const std::string row = canvas.Row(y);
      rows.push_back(Trim(row.substr(3, row.size() - 6)));
    }
    return rows;
  };
  EXPECT_EQ(shown(), std::vector<std::string>(lines.begin(), lines.begin() + 6));
  EXPECT_EQ(canvas.Row(9), "║" + std::string(18, ' ') + "OK" + std::string(18, ' ') + "║");
  EXPECT_EQ(canvas.At(37, 11).text, "▼");
  EXPECT_EQ(canvas.Row(11).rfind("╚═ PgUp/PgDn scroll  Enter press ═", 0), 0u);

  f.Press(Key::Named(KeyCode::kPageDown));
  f.modal.Draw(canvas);
  EXPECT_EQ(shown(), std::vector<std::string>(lines.begin() + 2, lines.end()));
  EXPECT_EQ(canvas.At(37, 0).text, "▲");
  EXPECT_EQ(canvas.At(37, 11).text, "═");
  f.Press(Key::Named(KeyCode::kPageUp));
  f.modal.Draw(canvas);
  EXPECT_EQ(shown()[0], "Warning !!!");
  EXPECT_TRUE(f.done.empty());
  f.Press(Key::Named(KeyCode::kEnter));
  EXPECT_EQ(f.done, std::vector<std::string>{"0/OK"});

  // Where it fits, it neither scrolls nor says so.
  Canvas large(80, 24);
  f.modal.Draw(large);
  EXPECT_EQ(f.modal.ContentOutOfView(), OutOfView{});
  EXPECT_EQ(large.Row(19).find("╚═ Enter press ═"), 25u);
}

TEST(ModalTest, ButtonsAndEsc) {
  const Key enter = Key::Named(KeyCode::kEnter);
  struct Case {
    std::string name;
    std::vector<Key> keys;
    std::vector<std::string> done;
  };
  const Case cases[] = {
      {"enter presses the first button", {enter}, {"0/Yes"}},
      {"esc is done with -1", {Key::Named(KeyCode::kEsc)}, {"-1/"}},
      {"right moves on", {Key::Named(KeyCode::kRight), enter}, {"1/No"}},
      {"down moves on", {Key::Named(KeyCode::kDown), enter}, {"1/No"}},
      {"tab moves on", {Key::Named(KeyCode::kTab), enter}, {"1/No"}},
      {"left moves back, wrapping", {Key::Named(KeyCode::kLeft), enter}, {"1/No"}},
      {"up moves back", {Key::Named(KeyCode::kTab), Key::Named(KeyCode::kUp), enter}, {"0/Yes"}},
  };
  for (const Case& c : cases) {
    Fixture f({"Yes", "No"});
    for (const Key& key : c.keys) f.Press(key);
    EXPECT_EQ(f.done, c.done) << c.name;
  }
}

TEST(ModalTest, ButtonsCentredSideBySide) {
  Canvas canvas(60, 20);
  Fixture f({"Yes", "No"});
  f.modal.SetText("Sure?");
  f.modal.Draw(canvas);
  // 20 columns of text; the buttons "  Yes  " and "  No  " one column apart, centred.
  EXPECT_EQ(f.modal.GetRect(), (Rect{18, 6, 24, 7}));
  const auto row = [](const std::string& inside) {
    return std::string(18, ' ') + "║ " + inside + " ║" + std::string(18, ' ');
  };
  EXPECT_EQ(canvas.Row(8), row("       Sure?        "));
  EXPECT_EQ(canvas.Row(9), row(std::string(20, ' ')));
  EXPECT_EQ(canvas.Row(10), row("     Yes     No     "));
  EXPECT_EQ(canvas.At(23, 10).style, StyleFor(Role::kModalButtonFocused));
  EXPECT_EQ(canvas.At(30, 10).style, StyleFor(Role::kModal));
  EXPECT_EQ(canvas.At(31, 10).style, StyleFor(Role::kModalButton));
}

// A summary: its lines to the left, its paragraphs kept to two rows at most, and the second of
// its buttons focused. A paragraph that would be cut at a third of the screen takes its width.
TEST(ModalTest, LeftAlignedParagraphsOfFewRows) {
  Canvas canvas(60, 20);
  Fixture f({"Start", "Back"});
  f.modal.SetText("Title\none two three four five six seven eight nine ten eleven twelve");
  f.modal.SetTextAlign(Align::kLeft);
  f.modal.SetParagraphRows(2);
  f.modal.SetFocusedButton(1);
  f.focus.Set(&f.modal);
  f.modal.Draw(canvas);
  // The whole width: three rows of text, a blank one, the buttons, the padding and the border.
  EXPECT_EQ(f.modal.GetRect(), (Rect{0, 5, 60, 9}));
  // A row inside the border and the padding.
  const auto inside = [](const Canvas& c, int y) {
    const std::string row = c.Row(y);
    return row.substr(std::string("║ ").size(), row.size() - 2 * std::string("║ ").size());
  };
  EXPECT_EQ(inside(canvas, 7), "Title" + std::string(51, ' '));
  EXPECT_EQ(inside(canvas, 8), "one two three four five six seven eight nine ten eleven ");
  EXPECT_EQ(inside(canvas, 9), "twelve" + std::string(50, ' '));

  // Where even the whole width is too short, the second row ends the paragraph with "…".
  Canvas narrow(30, 20);
  f.modal.Draw(narrow);
  EXPECT_EQ(f.modal.GetRect(), (Rect{0, 5, 30, 9}));
  EXPECT_EQ(inside(narrow, 8), "one two three four five   ");
  EXPECT_EQ(inside(narrow, 9), "six seven eight nine ten… ");
  f.Press(Key::Named(KeyCode::kEnter));
  EXPECT_EQ(f.done, std::vector<std::string>{"1/Back"});
}

// A text that asks for more columns than a third of the screen gets them, as far as the screen
// has them.
TEST(ModalTest, MinimumTextWidth) {
  struct Case {
    int screen_width;
    int min_width;
    int box_width;
  };
  const Case cases[] = {{80, 40, 44}, {80, 10, 30}, {40, 60, 40}};
  for (const Case& c : cases) {
    Canvas canvas(c.screen_width, 24);
    Fixture f({"OK"});
    f.modal.SetText("Sure?");
    f.modal.SetMinTextWidth(c.min_width);
    f.modal.Draw(canvas);
    EXPECT_EQ(f.modal.GetRect().w, c.box_width) << c.min_width;
  }
}

TEST(ModalTest, DrawsWhatFitsAtAnySize) {
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {4, 4}, {5, 5}, {12, 3}, {80, 6}, {6, 24}};
  for (const auto& [width, height] : sizes) {
    Canvas canvas(width, height);
    Fixture f({"OK", "Cancel"});
    f.modal.Draw(canvas);
    const Rect rect = f.modal.GetRect();
    EXPECT_EQ(rect.Intersect(canvas.Bounds()), rect) << width << "x" << height;
    f.Press(Key::Named(KeyCode::kEnter));
    EXPECT_EQ(f.done, std::vector<std::string>{"0/OK"});
  }
}

}  // namespace
}  // namespace tui
