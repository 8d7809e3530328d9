/*
 * Drives forms through in-memory canvases and checks the rows, cell styles, focus and scroll marks
 * that result. FocusTracker plays the application's part: it is given a form, follows the
 * delegation down to a leaf, and hands out the function through which HandleKey moves the focus.
 * Scroll offsets and marks are worked out in Form::Draw from the current element and the rectangle
 * last set, so tests set both and draw before they read them. ServerForm supplies a realistic form
 * for layout tests, FocusFixture a mix of focusable and passive items for focus tests.
 */
#include "tui/form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tui/checkbox.h"
#include "tui/drop_down.h"
#include "tui/input_field.h"
#include "tui/text_view.h"

namespace tui {
namespace {

// Moves the focus as the application does: the old leaf is blurred and a container passes the
// focus on to a child.
class FocusTracker {
 public:
  // Recurses through Form::Focus: the form calls the lambda with the element it chose, the nested
  // Set makes that element the leaf, and the outer call sees `delegated` and leaves leaf_ as the
  // nested one set it. A widget that doesn't call the lambda becomes the leaf itself. Null just
  // takes the focus away.
  void Set(Widget* widget) {
    if (leaf_) leaf_->Blur();
    // Cleared before the new widget is focused, so that the nested Set for a child doesn't blur
    // the old leaf a second time.
    leaf_ = nullptr;
    if (!widget) return;
    bool delegated = false;
    widget->Focus([&](Widget* child) {
      delegated = true;
      Set(child);
    });
    if (!delegated) leaf_ = widget;
  }
  // The function holds a pointer to this tracker, so it must not outlive it.
  FocusFn Fn() {
    return [this](Widget* widget) { Set(widget); };
  }
  Widget* Leaf() const { return leaf_; }

 private:
  Widget* leaf_ = nullptr;
};

// A read-only item that takes no focus, as a heading does.
class Heading : public FormItem {
 public:
  // A height below one would make the form fall back to kDefaultItemHeight rows.
  Heading(std::string label, int height) : height_(height) { SetLabel(std::move(label)); }
  int FieldHeight() const override { return height_; }
  bool TakesFocus() const override { return false; }
  void Draw(Canvas& canvas) override { DrawItemLabel(canvas, *this, 0); }

 private:
  int height_;
};

// Pads plain ASCII text with blanks to `width` columns.
std::string Pad(const std::string& text, size_t width) {
  // The subtraction is unsigned: text longer than `width` would ask for a huge number of blanks.
  // size() counts bytes, which equal columns only for ASCII.
  return text + std::string(width - text.size(), ' ');
}

// Takes a string because a border character such as "─" is several bytes in UTF-8, which the fill
// constructor of std::string can't repeat.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The form of the server screen: a drop-down, input fields, a password field, two buttons.
std::shared_ptr<Form> ServerForm() {
  auto form = std::make_shared<Form>();
  form->SetBorder(true);
  form->SetTitle("Server Configuration");
  auto protocol = std::make_shared<DropDown>("Server Protocol");
  protocol->SetOptions({"FTP", "SFTP"}, nullptr);
  protocol->SetCurrentOption(1);
  form->AddItem(protocol);
  form->AddItem(std::make_shared<InputField>("Server Label", "lab1", 20));
  // 64 columns are more than an 80-column screen has left beside the labels, so this field shows
  // how a field is cut at the right margin.
  auto password = std::make_shared<InputField>("Password", "secret", 64);
  password->SetMaskChar(U'*');
  form->AddItem(password);
  form->AddButton("Submit", nullptr);
  form->AddButton("Quit", nullptr);
  return form;
}

// Border and margin put the content at column 2, row 2, 76 columns wide. One-row items with a
// blank row between them land on rows 2, 4 and 6, and the buttons on row 8.
TEST(FormTest, LaysOutItemsLabelsAndButtons) {
  Canvas canvas(80, 24);
  auto form = ServerForm();
  form->SetRect(canvas.Bounds());
  form->Draw(canvas);
  // Only the inside goes through Pad; the border characters are added afterwards because their
  // bytes would upset its count.
  const auto row = [](const std::string& inside) { return "│" + Pad(inside, 78) + "│"; };
  // Labels take the widest label plus one: "Server Protocol" is 15 columns, fields start at 18.
  const std::vector<std::string> expected = {
      "┌Server Configuration──────────────────────────────────────────────────────────┐",
      row(""),
      row(" Server Protocol SFTP"),
      row(""),
      row(" Server Label    lab1"),
      row(""),
      row(" Password        ******"),
      row(""),
      row("   Submit     Quit"),
      row(""),
  };
  for (size_t y = 0; y < expected.size(); ++y) EXPECT_EQ(canvas.Row(y), expected[y]) << y;
  EXPECT_EQ(canvas.Row(23), "└" + Repeat("─", 78) + "┘");

  // Row text can't tell a field's trailing blanks from the background, so the edges of each area
  // are checked by style.
  struct Cell {
    std::string name;
    int x, y;
    Role role;
  };
  // The input field starts at 18 and is 20 wide, so it ends at 37. The password field would reach
  // column 81 but stops at 77, the last content column. "Submit" takes 10 columns, 2 to 11, and
  // one blank puts the next button at 13.
  const Cell cells[] = {
      {"margin", 1, 2, Role::kBackground},
      {"label", 2, 2, Role::kLabel},
      {"label column gap", 17, 2, Role::kBackground},
      {"drop-down field", 18, 2, Role::kField},
      {"drop-down padding to the longest option", 21, 2, Role::kField},
      {"after the drop-down", 22, 2, Role::kBackground},
      {"input field end", 37, 4, Role::kField},
      {"after the input field", 38, 4, Role::kBackground},
      {"password field cut at the margin", 77, 6, Role::kField},
      {"right margin", 78, 6, Role::kBackground},
      {"first button", 2, 8, Role::kButton},
      {"first button end", 11, 8, Role::kButton},
      {"between buttons", 12, 8, Role::kBackground},
      {"second button", 13, 8, Role::kButton},
      {"border", 0, 5, Role::kBorder},
      {"title", 1, 0, Role::kTitle},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(canvas.At(c.x, c.y).style, StyleFor(c.role)) << c.name;
  }
}

TEST(FormTest, BorderIsDoubleWhileAnElementHasTheFocus) {
  Canvas canvas(80, 24);
  auto form = ServerForm();
  form->SetRect(canvas.Bounds());
  form->Draw(canvas);
  EXPECT_EQ(canvas.At(0, 0).text, "┌");
  FocusTracker focus;
  // No element has been current yet, so the form searches forward from index -1 and gives the
  // focus to item 0, the drop-down.
  focus.Set(form.get());
  form->Draw(canvas);
  EXPECT_EQ(canvas.At(0, 0).text, "╔");
  EXPECT_EQ(canvas.At(79, 23).text, "╝");
  EXPECT_EQ(focus.Leaf(), form->ItemAt(0).get());
  EXPECT_EQ(canvas.At(18, 2).style, StyleFor(Role::kFieldFocused));
}

// Items: heading, "A" checkbox, "B" input, a three-row heading, "C" checkbox; then "OK" and
// "Cancel".
struct FocusFixture {
  // Indexes run over items, then buttons: headings 0 and 3, "A" 1, "B" 2, "C" 4, "OK" 5, "Cancel"
  // 6. The button callbacks capture `this`, so a fixture must stay where it was built.
  FocusFixture() {
    form->AddItem(std::make_shared<Heading>("Top", 3));
    form->AddItem(std::make_shared<Checkbox>("A"));
    form->AddItem(std::make_shared<InputField>("B"));
    form->AddItem(std::make_shared<Heading>("Middle", 3));
    form->AddItem(std::make_shared<Checkbox>("C"));
    form->AddButton("OK", [this] { pressed.push_back("OK"); });
    form->AddButton("Cancel", [this] { pressed.push_back("Cancel"); });
    // Comes last because an item added later would shift the button indexes, and the form keeps
    // its current element as an index.
    focus.Set(form.get());
  }
  void Press(const Key& key) { form->HandleKey(key, focus.Fn()); }
  // The label of the element that holds the application's focus, checked against the form's
  // own idea of it.
  std::string Focused() const {
    // Compares addresses, not labels, so the answer is the widget that really holds the focus. The
    // checks inside are EXPECT, since gtest's ASSERT macros need a function that returns void.
    for (int i = 0; i < form->ItemCount(); ++i) {
      if (focus.Leaf() != form->ItemAt(i).get()) continue;
      EXPECT_EQ(form->FocusedIndex(), i);
      return form->ItemAt(i)->Label();
    }
    for (int i = 0; i < form->ButtonCount(); ++i) {
      if (focus.Leaf() != form->ButtonAt(i).get()) continue;
      EXPECT_EQ(form->FocusedButton(), i);
      return form->ButtonAt(i)->Label();
    }
    // Reached when the leaf is none of the form's elements.
    return "";
  }

  std::shared_ptr<Form> form = std::make_shared<Form>();
  FocusTracker focus;
  std::vector<std::string> pressed;
};

TEST(FormTest, FocusOrderWrapsAndSkipsItemsThatTakeNoFocus) {
  const Key tab = Key::Named(KeyCode::kTab);
  const Key backtab = Key::Named(KeyCode::kBacktab);
  const Key enter = Key::Named(KeyCode::kEnter);
  const Key esc = Key::Named(KeyCode::kEsc);
  struct Case {
    std::string name;
    std::vector<Key> keys;
    std::string focused;
  };
  // Traced by index, five tabs go 1, 2, 4, 5, 6 and, past heading 0, back to 1. Three backtabs go
  // from 1 past heading 0 to 6, then 5 and 4. Enter moves on only where the element leaves it
  // unused: the input field does, the checkbox toggles instead.
  const Case cases[] = {
      {"opens on the first item that takes the focus", {}, "A"},
      {"tab", {tab}, "B"},
      {"tab passes over the middle heading", {tab, tab}, "C"},
      {"tab onto the buttons", {tab, tab, tab}, "OK"},
      {"tab after the last button wraps past the heading", {tab, tab, tab, tab, tab}, "A"},
      {"backtab before the first item wraps to the last button", {backtab}, "Cancel"},
      {"backtab passes over the middle heading", {tab, tab, backtab}, "B"},
      {"backtab from the buttons", {backtab, backtab, backtab}, "C"},
      {"enter in an input field moves on", {tab, enter}, "C"},
      {"enter on a checkbox toggles it and stays", {enter}, "A"},
      {"esc goes back to the first item that takes the focus", {tab, tab, tab, esc}, "A"},
      {"esc after backtab still goes forward", {backtab, esc}, "A"},
      {"arrows are not the form's", {Key::Named(KeyCode::kDown)}, "A"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that neither the current element nor the last direction
    // carries over.
    FocusFixture f;
    for (const Key& key : c.keys) f.Press(key);
    EXPECT_EQ(f.Focused(), c.focused) << c.name;
    EXPECT_TRUE(f.form->HasFocus()) << c.name;
  }
}

TEST(FormTest, KeysAreForTheFocusedElementFirst) {
  FocusFixture f;
  f.Press(Key::Named(KeyCode::kEnter));
  EXPECT_TRUE(f.form->Find<Checkbox>("A")->Checked());
  f.Press(Key::Named(KeyCode::kTab));
  f.Press(Key::Rune(U'x'));
  EXPECT_EQ(f.form->Find<InputField>("B")->GetText(), "x");
  // Only changes the form's current element, to index 5 + 1 = 6. The focus must be set on the form
  // again before the next key, because HandleKey makes the element that holds the focus current
  // and would drop the choice.
  f.form->SetFocusedButton(1);
  f.focus.Set(f.form.get());
  f.Press(Key::Named(KeyCode::kEnter));
  EXPECT_EQ(f.pressed, std::vector<std::string>{"Cancel"});
  EXPECT_EQ(f.Focused(), "Cancel");
}

TEST(FormTest, EscRunsTheCancelFunctionInstead) {
  FocusFixture f;
  int cancelled = 0;
  f.form->SetCancelFunc([&] { ++cancelled; });
  // Moves to "B" first: on "A", staying put would look the same as Esc going back to the first
  // element.
  f.Press(Key::Named(KeyCode::kTab));
  f.Press(Key::Named(KeyCode::kEsc));
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(f.Focused(), "B");
}

TEST(FormTest, RemembersTheElementItFocusedLast) {
  FocusFixture f;
  f.Press(Key::Named(KeyCode::kBacktab));
  EXPECT_EQ(f.form->FocusedButton(), 1);
  Checkbox elsewhere("elsewhere");
  // Blurs "Cancel", so no element of the form holds the focus and FocusedButton answers from the
  // remembered current element.
  f.focus.Set(&elsewhere);
  EXPECT_FALSE(f.form->HasFocus());
  EXPECT_EQ(f.form->FocusedButton(), 1);
  f.focus.Set(f.form.get());
  EXPECT_EQ(f.Focused(), "Cancel");
  EXPECT_TRUE(f.form->ButtonAt(1)->HasFocus());
}

// Index 3 is the "Middle" heading, between "B" at 2 and "C" at 4, so the element reached tells
// which way the form searched. The direction is forward until a Backtab turns it round.
TEST(FormTest, FocusArrivingOnAnItemWithoutFocusMovesOnInTheLastDirection) {
  FocusFixture f;
  // The focus comes back to the form while its current element is a heading.
  f.form->SetFocusedIndex(3);
  f.focus.Set(f.form.get());
  EXPECT_EQ(f.Focused(), "C");
  f.Press(Key::Named(KeyCode::kBacktab));
  // The Backtab already landed on "B"; the heading is made current again so that Form::Focus has
  // to search, this time backward from 3 to 2.
  f.form->SetFocusedIndex(3);
  f.focus.Set(f.form.get());
  EXPECT_EQ(f.Focused(), "B");
}

TEST(FormTest, FindsItemsByLabel) {
  FocusFixture f;
  EXPECT_EQ(f.form->FindItem("B"), f.form->ItemAt(2));
  EXPECT_NE(f.form->Find<Checkbox>("C"), nullptr);
  // The label exists but belongs to an InputField, so the cast inside Find gives null.
  EXPECT_EQ(f.form->Find<Checkbox>("B"), nullptr);
  EXPECT_EQ(f.form->FindItem("missing"), nullptr);
  EXPECT_EQ(f.form->ItemCount(), 5);
  EXPECT_EQ(f.form->ButtonCount(), 2);
}

TEST(FormTest, ButtonOnlyForm) {
  Canvas canvas(80, 24);
  std::vector<std::string> pressed;
  auto form = std::make_shared<Form>();
  form->AddButton("Restore", [&] { pressed.push_back("Restore"); });
  form->AddButton("Cancel", [&] { pressed.push_back("Cancel"); });
  // Without a border only the margin counts: the buttons start at column 2 on row 21. "Restore" is
  // 11 columns wide and ends at 12, which puts "Cancel" at 14.
  form->SetRect({1, 20, 78, 3});
  FocusTracker focus;
  // With no items, button indexes start at 0, so -1 still means that nothing has been chosen.
  EXPECT_EQ(form->FocusedButton(), -1);
  focus.Set(form.get());
  EXPECT_EQ(form->FocusedButton(), 0);
  form->Draw(canvas);
  EXPECT_EQ(canvas.Row(21), Pad("    Restore     Cancel", 80));
  EXPECT_EQ(canvas.At(2, 21).style, StyleFor(Role::kButtonFocused));
  EXPECT_EQ(canvas.At(14, 21).style, StyleFor(Role::kButton));
  form->HandleKey(Key::Named(KeyCode::kTab), focus.Fn());
  EXPECT_EQ(form->FocusedButton(), 1);
  form->HandleKey(Key::Named(KeyCode::kTab), focus.Fn());
  EXPECT_EQ(form->FocusedButton(), 0);
  form->HandleKey(Key::Named(KeyCode::kEnter), focus.Fn());
  EXPECT_EQ(pressed, std::vector<std::string>{"Restore"});
}

TEST(FormTest, FocusedDropDownListLiesOverTheItemsBelow) {
  Canvas canvas(40, 12);
  auto form = std::make_shared<Form>();
  auto choice = std::make_shared<DropDown>("Pick");
  choice->SetOptions({"one", "two", "three"}, nullptr);
  choice->SetCurrentOption(0);
  form->AddItem(choice);
  form->AddItem(std::make_shared<InputField>("Name", "zzzzzzzz", 10));
  form->SetRect(canvas.Bounds());
  FocusTracker focus;
  focus.Set(form.get());
  // Opens the list; the next drawing has to put it over the item below.
  form->HandleKey(Key::Named(KeyCode::kEnter), focus.Fn());
  form->Draw(canvas);
  // Label column 5, fields from column 6; the list opens on rows 2 to 4 over the input field.
  EXPECT_EQ(canvas.Row(1), Pad(" Pick one", 40));
  EXPECT_EQ(canvas.Row(2), Pad("", 6) + "one  " + Pad("", 29));
  // The list is as wide as "three", columns 6 to 10. It hides five of the eight z's, and the other
  // three show from column 11.
  EXPECT_EQ(canvas.Row(3), Pad(" Name", 6) + "two  zzz" + Pad("", 26));
  EXPECT_EQ(canvas.Row(4), Pad("", 6) + "three" + Pad("", 29));
  EXPECT_EQ(canvas.At(6, 2).style, StyleFor(Role::kDropDownCurrent));
  EXPECT_EQ(canvas.At(10, 3).style, StyleFor(Role::kDropDownList));
  EXPECT_EQ(canvas.At(11, 3).style, StyleFor(Role::kField));
  // The open list keeps every key: Tab moves its highlight, not the focus.
  form->HandleKey(Key::Named(KeyCode::kTab), focus.Fn());
  EXPECT_EQ(form->FocusedIndex(), 0);
  EXPECT_EQ(choice->Highlighted(), 1);
}

// The 30x6 canvas leaves two content rows, 2 and 3. Items lie at rows 2, 4, 6, 8 and 10 and the
// button at 12 before scrolling. Bringing the button's bottom edge, 13, up to the content's, 4,
// takes an offset of 9, which puts the button on row 3 and item "e" on margin row 1, where it is
// clipped.
TEST(FormTest, ScrollsToTheFocusedElementWhenItemsDoNotFit) {
  Canvas canvas(30, 6);
  auto form = std::make_shared<Form>();
  form->SetBorder(true);
  for (const char* label : {"a", "b", "c", "d", "e"}) {
    form->AddItem(std::make_shared<InputField>(label, label, 5));
  }
  form->AddButton("OK", nullptr);
  form->SetRect(canvas.Bounds());
  FocusTracker focus;
  focus.Set(form.get());
  form->Draw(canvas);
  EXPECT_EQ(canvas.Row(2), "║ a a    " + Pad("", 20) + "║");
  form->SetFocusedButton(0);
  focus.Set(form.get());
  form->Draw(canvas);
  // Two content rows: the blank row above the buttons, then the buttons; the last item has
  // scrolled out and does not spill into the margin.
  EXPECT_EQ(canvas.Row(1), "║" + Pad("", 28) + "║");
  EXPECT_EQ(canvas.Row(2), "║" + Pad("", 28) + "║");
  EXPECT_EQ(canvas.Row(3), "║ " + Pad("  OK  ", 27) + "║");
}

// At 80x24 a form of twelve checkboxes does not fit: the border marks the rows out of view, and
// Tab brings the buttons into view.
TEST(FormTest, ScrollMarksShowRowsOutOfView) {
  // Content rows are 2 to 21, while item i lies at row 2 + 2i and the buttons at 26, so items 10
  // and 11 and the buttons start out of view.
  Canvas canvas(80, 24);
  auto form = std::make_shared<Form>();
  form->SetBorder(true);
  form->SetTitle("Restore Backup");
  for (int i = 0; i < 12; ++i)
    form->AddItem(std::make_shared<Checkbox>("item " + std::to_string(i)));
  form->AddButton("Restore", nullptr);
  form->AddButton("Cancel", nullptr);
  form->SetRect(canvas.Bounds());
  FocusTracker focus;
  focus.Set(form.get());
  // Draws before reading, since the marks belong to the last drawing. Column 77 is where the
  // border carries them, at the top for rows above and at the bottom for rows below.
  const auto draw = [&] {
    form->Draw(canvas);
    return std::make_pair(canvas.At(77, 0).text, canvas.At(77, 23).text);
  };
  EXPECT_EQ(draw(), std::make_pair(std::string("═"), std::string("▼")));
  EXPECT_EQ(canvas.Row(0), "╔Restore Backup" + Repeat("═", 64) + "╗");
  EXPECT_EQ(form->ContentOutOfView(), (OutOfView{false, true}));
  // Twelve tabs go from item 0 to index 12, the first button. The offset becomes 27 - 22 = 5, so
  // the buttons land on row 21 and nothing is left below.
  for (int i = 0; i < 12; ++i) form->HandleKey(Key::Named(KeyCode::kTab), focus.Fn());
  EXPECT_EQ(form->FocusedButton(), 0);
  EXPECT_EQ(draw(), std::make_pair(std::string("▲"), std::string("═")));
  EXPECT_EQ(canvas.Row(21), "║ " + Pad("  Restore     Cancel  ", 77) + "║");
  // Back on the last item but one: rows out of view on both sides.
  for (int i = 0; i < 2; ++i) form->HandleKey(Key::Named(KeyCode::kBacktab), focus.Fn());
  // Item 10 at row 22 needs an offset of 1: item 0 leaves at the top, while item 11 and the
  // buttons stay below.
  EXPECT_EQ(draw(), std::make_pair(std::string("▲"), std::string("▼")));
  // A form that fits shows none.
  auto small = ServerForm();
  small->SetRect(canvas.Bounds());
  small->Draw(canvas);
  EXPECT_EQ(small->ContentOutOfView(), OutOfView{});
  EXPECT_EQ(canvas.Row(23), "└" + Repeat("─", 78) + "┘");
}

// The lines a log view scrolls out of view are marked in the border of the form that holds it.
TEST(FormTest, MarksTheLinesOfAScrollingTextView) {
  Canvas canvas(40, 10);
  auto form = std::make_shared<Form>();
  form->SetBorder(true);
  auto view = std::make_shared<TextView>();
  // Four rows fit in the six content rows, so the form itself doesn't scroll and the marks come
  // from the view's own RowsOutOfView.
  view->SetFieldHeight(4);
  form->AddItem(view);
  form->SetRect(canvas.Bounds());
  FocusTracker focus;
  // The unmarked border is expected to be "═", which the form draws only while it has the focus.
  focus.Set(form.get());
  struct Case {
    std::string name;
    int lines;
    std::vector<Key> keys;
    OutOfView marked;
  };
  // Nine lines in four rows leave five hidden: above at the end, below at the start, and after
  // Home and Down one above and four below.
  const Case cases[] = {
      {"fits", 4, {}, {}},
      {"follows the end", 9, {}, {true, false}},
      {"scrolled to the start", 9, {Key::Named(KeyCode::kHome)}, {false, true}},
      {"in the middle", 9, {Key::Named(KeyCode::kHome), Key::Named(KeyCode::kDown)}, {true, true}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += "line " + std::to_string(i) + "\n";
    view->SetText(text);
    // Undoes the scroll position the case before may have left, so each case starts from the end
    // of its text.
    view->HandleKey(Key::Named(KeyCode::kEnd), focus.Fn());
    for (const Key& key : c.keys) view->HandleKey(key, focus.Fn());
    form->Draw(canvas);
    EXPECT_EQ(form->ContentOutOfView(), c.marked) << c.name;
    EXPECT_EQ(canvas.At(37, 0).text, c.marked.above ? "▲" : "═") << c.name;
    EXPECT_EQ(canvas.At(37, 9).text, c.marked.below ? "▼" : "═") << c.name;
  }
  // A view that can't scroll, as a heading, marks nothing.
  view->SetScrollable(false);
  form->Draw(canvas);
  EXPECT_EQ(form->ContentOutOfView(), OutOfView{});
}

// The backup form's labels at 40x12: the widest does not leave its checkbox room inside the
// border, so the label column narrows and cuts it; the checkboxes and the focus stay in view.
TEST(FormTest, NarrowsTheLabelColumnWhereTheFieldsWouldLeaveTheForm) {
  Canvas canvas(40, 12);
  auto form = std::make_shared<Form>();
  form->SetBorder(true);
  form->AddItem(std::make_shared<Heading>("Choose item(s) to Backup", 3));
  for (const char* label : {"All", "Labs backup", "Templates/Icons/Config-script backup"}) {
    form->AddItem(std::make_shared<Checkbox>(label, true));
  }
  form->AddButton("Create", nullptr);
  form->SetRect(canvas.Bounds());
  FocusTracker focus;
  focus.Set(form.get());
  // Two tabs go from "All" to the longest label at row 10. Its bottom edge is one row past the
  // content, so the form scrolls by one and it shows on row 9.
  form->HandleKey(Key::Named(KeyCode::kTab), focus.Fn());
  form->HandleKey(Key::Named(KeyCode::kTab), focus.Fn());
  form->Draw(canvas);
  EXPECT_EQ(canvas.Row(9), "║ Templates/Icons/Config-script bac… X ║");
  EXPECT_EQ(canvas.Row(5), "║ All                                X ║");
  EXPECT_EQ(canvas.At(37, 9).style, StyleFor(Role::kFieldFocused));
  EXPECT_EQ(canvas.At(36, 9).style, StyleFor(Role::kBackground));
  EXPECT_EQ(canvas.At(35, 9).style, StyleFor(Role::kLabel));

  // Where the widest label fits, nothing is cut.
  Canvas wide(42, 12);
  // Two more columns give 38 - 1 = 37, just the 36 of the label and its blank. The focus hasn't
  // moved, so the same item is on row 9.
  form->SetRect(wide.Bounds());
  form->Draw(wide);
  EXPECT_EQ(wide.Row(9), "║ Templates/Icons/Config-script backup X ║");
  // The server form's labels keep their column at 40 columns; the fields fit beside them.
  auto server = ServerForm();
  server->SetRect(canvas.Bounds());
  server->Draw(canvas);
  // A field counts for at most 8 columns here, so 36 - 8 = 28 are free for a label column that
  // needs 16.
  EXPECT_EQ(canvas.Row(4), "│ Server Label    lab1                 │");
}

TEST(FormTest, NegativeMarginsCountAsNone) {
  Canvas canvas(20, 5);
  auto form = std::make_shared<Form>();
  form->AddItem(std::make_shared<InputField>("x", "v", 3));
  // Taken as they are, these would move the content past the canvas edge; raised to zero, they put
  // the label at column 0 and the value at 2.
  form->SetMargins(-3, -1, -3, -1);
  form->SetRect(canvas.Bounds());
  form->Draw(canvas);
  EXPECT_EQ(canvas.Row(0), Pad("x v", 20));
}

// Sizes go down to nothing and include a single row and a single column, where the border and
// margins leave no content.
TEST(FormTest, DrawsWhatFitsAtAnySize) {
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {80, 1}, {1, 24}, {12, 4}};
  for (const auto& [width, height] : sizes) {
    Canvas canvas(width, height);
    auto form = ServerForm();
    form->SetRect(canvas.Bounds());
    FocusTracker focus;
    focus.Set(form.get());
    // Opens the drop-down, so that the first drawing has a list to clip.
    form->HandleKey(Key::Named(KeyCode::kEnter), focus.Fn());
    form->Draw(canvas);
    // Closes the list again. While it is open it would take the Tab that follows, and the focus
    // would stay on item 0.
    form->HandleKey(Key::Named(KeyCode::kEnter), focus.Fn());
    form->HandleKey(Key::Named(KeyCode::kTab), focus.Fn());
    form->Draw(canvas);
    // The input field holds the focus by now and may place a cursor; one that is shown must lie on
    // the canvas.
    if (canvas.CursorVisible()) {
      EXPECT_LT(canvas.CursorX(), width);
      EXPECT_LT(canvas.CursorY(), height);
    }
    // Focus moves don't depend on what could be drawn, so the result is the same at each size,
    // even 0x0.
    EXPECT_EQ(form->FocusedIndex(), 1) << width << "x" << height;
  }
}

}  // namespace
}  // namespace tui
