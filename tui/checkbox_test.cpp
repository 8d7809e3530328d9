/*
 * Checks the order in which a Checkbox stores its state and runs its changed function, which keys
 * it uses, and which cells and styles it draws. Recorder hooks into a box and logs the announced
 * state next to what Checked() gives at that moment. In a string such as "on/held off" the two
 * halves differ, which shows that the function ran before the state was stored.
 */
#include "tui/checkbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/theme.h"

namespace tui {
namespace {

// Records each run of the changed function with the state the box held while it ran.
struct Recorder {
  // The function set here captures this, so the recorder must outlive every later change of the
  // box's state. It also takes the place of a changed function set earlier.
  explicit Recorder(Checkbox& checkbox) : box(checkbox) {
    box.SetChangedFunc([this](bool checked) {
      runs.push_back(std::string(checked ? "on" : "off") +
                     (this->box.Checked() ? "/held on" : "/held off"));
    });
  }
  Checkbox& box;
  std::vector<std::string> runs;
};

TEST(CheckboxTest, ReactionOrder) {
  struct Case {
    std::string name;
    bool initial;
    bool by_program;  // SetChecked(target); otherwise the user presses `key`
    // Used only when by_program is true; the key cases leave it false whatever state they end in.
    bool target;
    Key key;
    std::vector<std::string> runs;
    bool checked;
  };
  const Key enter = Key::Named(KeyCode::kEnter);
  const Key space = Key::Rune(U' ');
  const Case cases[] = {
      {"program turns on: reaction first, state after",
       false,
       true,
       true,
       enter,
       {"on/held off"},
       true},
      {"program turns off", true, true, false, enter, {"off/held on"}, false},
      {"program sets the same state: nothing", true, true, true, enter, {}, true},
      {"program sets the same off state: nothing", false, true, false, enter, {}, false},
      {"user toggles on with Enter: state first", false, false, false, enter, {"on/held on"}, true},
      {"user toggles off with space", true, false, false, space, {"off/held off"}, false},
  };
  for (const Case& c : cases) {
    Checkbox box("Box", c.initial);
    Recorder recorder(box);
    if (c.by_program) {
      box.SetChecked(c.target);
    } else {
      // Checkbox::HandleKey ignores its focus function, so an empty one will do.
      EXPECT_TRUE(box.HandleKey(c.key, nullptr)) << c.name;
    }
    EXPECT_EQ(recorder.runs, c.runs) << c.name;
    EXPECT_EQ(box.Checked(), c.checked) << c.name;
  }
}

TEST(CheckboxTest, OtherKeysAreNotUsed) {
  Checkbox box("Box");
  for (const Key& key :
       {Key::Named(KeyCode::kTab), Key::Named(KeyCode::kBacktab), Key::Named(KeyCode::kUp),
        Key::Named(KeyCode::kDown), Key::Named(KeyCode::kEsc), Key::Rune(U'x')}) {
    EXPECT_FALSE(box.HandleKey(key, nullptr)) << KeyName(key);
  }
  EXPECT_FALSE(box.Checked());
}

TEST(CheckboxTest, DrawsTheCell) {
  struct Case {
    std::string name;
    bool checked;
    bool focused;
    std::string row;
    Role cell;
  };
  const Case cases[] = {
      {"off", false, false, "All  ", Role::kField},
      {"on", true, false, "All X", Role::kField},
      {"on, focused", true, true, "All X", Role::kFieldFocused},
      {"off, focused", false, true, "All  ", Role::kFieldFocused},
  };
  for (const Case& c : cases) {
    Canvas canvas(80, 24);
    Checkbox box("All", c.checked);
    // Three letters and one blank fill the label's four columns, which puts the box at column 4.
    // Column 5 is past the one-column field and must keep the default style, even though the rect
    // is 80 wide.
    box.SetLabelWidth(4);
    box.SetRect({0, 0, 80, 1});
    if (c.focused) box.Focus(nullptr);
    box.Draw(canvas);
    EXPECT_EQ(canvas.Row(0).substr(0, 5), c.row) << c.name;
    EXPECT_EQ(canvas.At(0, 0).style, StyleFor(Role::kLabel)) << c.name;
    EXPECT_EQ(canvas.At(4, 0).style, StyleFor(c.cell)) << c.name;
    EXPECT_EQ(canvas.At(5, 0).style, Style{}) << c.name;
  }
  EXPECT_EQ(Checkbox().FieldWidth(), 1);
}

}  // namespace
}  // namespace tui
